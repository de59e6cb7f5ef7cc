// Native stand-in of the Windows session API for test programs of their own, run with the
// native override of wtsapi32: virtual channels over the channel transport, session queries
// with the answers set, and the windows registered for session notifications, to which the
// control interface posts session changes (Wine itself never sends them).
#include "StandInCore.h"

namespace {
// The query class of a virtual channel's file handle.
constexpr int kVirtualFileHandleClass = 1;
}  // namespace

STANDIN_EXPORT HANDLE WINAPI WTSVirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR name) {
  return standin::ChannelOpenEntry("WTSVirtualChannelOpen", server, sessionId, name);
}

STANDIN_EXPORT BOOL WINAPI WTSVirtualChannelQuery(HANDLE channel, int queryClass, PVOID* buffer,
                                                  DWORD* bytes) {
  return standin::ChannelQueryEntry("WTSVirtualChannelQuery", channel, queryClass, buffer, bytes,
                                    kVirtualFileHandleClass);
}

STANDIN_EXPORT BOOL WINAPI WTSVirtualChannelClose(HANDLE channel) {
  return standin::ChannelCloseEntry("WTSVirtualChannelClose", channel);
}

STANDIN_EXPORT BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                                       int infoClass, LPWSTR* buffer,
                                                       DWORD* bytes) {
  return standin::SessionQueryEntry("WTSQuerySessionInformationW", server, sessionId, infoClass,
                                    buffer, bytes);
}

STANDIN_EXPORT void WINAPI WTSFreeMemory(PVOID memory) { standin::FreeEntry("WTSFreeMemory", memory); }

STANDIN_EXPORT BOOL WINAPI WTSRegisterSessionNotification(HWND window, DWORD flags) {
  if (standin::RecordCallAndFail(
          "WTSRegisterSessionNotification",
          standin::Call(reinterpret_cast<uint64_t>(window), 0, static_cast<int32_t>(flags)))) {
    return FALSE;
  }
  return standin::RegisterWindow(window);
}

STANDIN_EXPORT BOOL WINAPI WTSUnRegisterSessionNotification(HWND window) {
  if (standin::RecordCallAndFail("WTSUnRegisterSessionNotification",
                                 standin::Call(reinterpret_cast<uint64_t>(window)))) {
    return FALSE;
  }
  return standin::UnregisterWindow(window);
}
