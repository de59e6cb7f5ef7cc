// The VMware Horizon bridge library, loaded at the first request for one of its functions
// (through the session seam, by its bare name) and freed with the wrapper.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CommonLib/SessionLibrary.h"

class VMWareHorizonLibraryWrapper {
 public:
  static constexpr wchar_t kLibraryName[] = L"vdp_rdpvcbridge.dll";

  // The function numbers GetFunction knows.
  static constexpr uint32_t kQuerySessionInformation = 4;  // VDP_QuerySessionInformationW
  static constexpr uint32_t kFreeMemory = 5;               // VDP_FreeMemory

  // The bridge's functions, shaped like their terminal-services counterparts.
  using QuerySessionInformationFunction = BOOL(WINAPI*)(HANDLE server, DWORD sessionId,
                                                        WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                                        DWORD* bytesReturned);
  using FreeMemoryFunction = void(WINAPI*)(void* memory);

  // The function's address, null when the library or the export is missing or the number is
  // unknown. Each export is resolved once.
  FARPROC GetFunction(uint32_t function);

 private:
  bool LoadLibraryOnce();

  bool m_loadTried = false;
  SessionLibrary m_library;
  FARPROC m_querySessionInformation = nullptr;
  FARPROC m_freeMemory = nullptr;
};
