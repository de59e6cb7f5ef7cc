// The Windows session API's channel and session entry points, bound at first use from
// wtsapi32.dll by bare name, so the library loads without it and a test program may pick its
// stand-in (SetDllDirectoryW) before the first channel. Bound once per process, never freed.
#pragma once

#include <windows.h>

#include "CommonLib/ScopedLibrary.h"

class WtsLib {
 public:
  using ChannelOpenFn = HANDLE(WINAPI*)(HANDLE server, DWORD sessionId, LPSTR name);
  using ChannelQueryFn = BOOL(WINAPI*)(HANDLE channel, int queryClass, PVOID* buffer, DWORD* bytes);
  using ChannelCloseFn = BOOL(WINAPI*)(HANDLE channel);
  using QuerySessionInformationFn = BOOL(WINAPI*)(HANDLE server, DWORD sessionId, int infoClass,
                                                  LPWSTR* buffer, DWORD* bytes);
  using FreeMemoryFn = void(WINAPI*)(PVOID memory);

  static constexpr int kVirtualFileHandleClass = 1;
  static constexpr int kSessionIdClass = 4;
  static constexpr HANDLE kCurrentServer = nullptr;
  static constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);

  static const WtsLib& Instance();

  ChannelOpenFn WTSVirtualChannelOpen;
  ChannelQueryFn WTSVirtualChannelQuery;
  ChannelCloseFn WTSVirtualChannelClose;
  QuerySessionInformationFn WTSQuerySessionInformationW;
  FreeMemoryFn WTSFreeMemory;

 private:
  WtsLib();

  ScopedLibrary m_library;
};
