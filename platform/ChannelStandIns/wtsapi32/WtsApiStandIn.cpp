// Native stand-in of the Windows session API for test programs of their own, run with the
// native override of wtsapi32: virtual channels over the channel transport, session queries
// with the answers set, and the windows registered for session notifications, to which the
// control interface posts session changes (Wine itself never sends them).
#include "StandInCore.h"

namespace {
uint64_t ServerValue(HANDLE server) { return reinterpret_cast<uint64_t>(server); }
// The query class of a virtual channel's file handle.
constexpr int kVirtualFileHandleClass = 1;
}  // namespace

STANDIN_EXPORT HANDLE WINAPI WTSVirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR name) {
  if (standin::RecordCallAndFail("WTSVirtualChannelOpen",
                                 standin::Call(ServerValue(server), sessionId, 0, name))) {
    return nullptr;
  }
  return standin::OpenChannel(name);
}

STANDIN_EXPORT BOOL WINAPI WTSVirtualChannelQuery(HANDLE channel, int queryClass, PVOID* buffer,
                                                  DWORD* bytes) {
  if (standin::RecordCallAndFail("WTSVirtualChannelQuery", standin::Call(0, 0, queryClass))) {
    return FALSE;
  }
  if (queryClass != kVirtualFileHandleClass) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return standin::AnswerHandle(channel, buffer, bytes);
}

STANDIN_EXPORT BOOL WINAPI WTSVirtualChannelClose(HANDLE channel) {
  if (standin::RecordCallAndFail("WTSVirtualChannelClose", standin::Call())) return FALSE;
  return standin::CloseChannel(channel);
}

STANDIN_EXPORT BOOL WINAPI WTSQuerySessionInformationW(HANDLE server, DWORD sessionId,
                                                       int infoClass, LPWSTR* buffer,
                                                       DWORD* bytes) {
  if (standin::RecordCallAndFail("WTSQuerySessionInformationW",
                                 standin::Call(ServerValue(server), sessionId, infoClass))) {
    return FALSE;
  }
  return standin::AnswerInfo(static_cast<DWORD>(infoClass), reinterpret_cast<void**>(buffer),
                             bytes);
}

STANDIN_EXPORT void WINAPI WTSFreeMemory(PVOID memory) {
  standin::RecordCallAndFail("WTSFreeMemory", standin::Call());
  standin::Free(memory);
}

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
