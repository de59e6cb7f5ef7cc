// The function types of the vendor channel libraries' entry points, as this library calls them.
// Both vendor libraries share these shapes; 0 is the current server, -1 the current session.
#pragma once

#include <windows.h>

namespace VirtualChannelApi {

inline constexpr HANDLE kCurrentServer = nullptr;
inline constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);
// The information class of a session query that answers the session id (a u32).
inline constexpr int kSessionIdClass = 4;

using GetActiveProtocolFn = int(WINAPI*)(DWORD sessionId);
using IsSessionFn = BOOL(WINAPI*)(DWORD sessionId);
using ChannelOpenFn = HANDLE(WINAPI*)(HANDLE server, DWORD sessionId, LPSTR name);
using ChannelQueryFn = BOOL(WINAPI*)(HANDLE channel, int queryClass, PVOID* buffer, DWORD* bytes);
using ChannelWriteFn = BOOL(WINAPI*)(HANDLE channel, PCHAR data, ULONG length, PULONG written);
using ChannelCloseFn = BOOL(WINAPI*)(HANDLE channel);
using QuerySessionInformationFn = BOOL(WINAPI*)(HANDLE server, DWORD sessionId, int infoClass,
                                                LPWSTR* buffer, DWORD* bytes);
using FreeMemoryFn = void(WINAPI*)(PVOID memory);

}  // namespace VirtualChannelApi
