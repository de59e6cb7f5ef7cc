// Stand-in of the Citrix server API's virtual-channel and session entry points, over the
// channel transport. A build may leave chosen entry points out (STANDIN_OMIT_<name>).
#include "StandInCore.h"

namespace {
uint64_t ServerValue(HANDLE server) { return reinterpret_cast<uint64_t>(server); }
}  // namespace

#ifndef STANDIN_OMIT_WFGetActiveProtocol
STANDIN_EXPORT int WFGetActiveProtocol(DWORD sessionId) {
  standin::RecordCallAndFail("WFGetActiveProtocol", standin::Call(0, sessionId));
  return static_cast<int>(standin::Answer("WFGetActiveProtocol"));
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelOpen
STANDIN_EXPORT HANDLE WFVirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR name) {
  if (standin::RecordCallAndFail("WFVirtualChannelOpen",
                                 standin::Call(ServerValue(server), sessionId, 0, name))) {
    return nullptr;
  }
  return standin::OpenChannel(name);
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelQuery
STANDIN_EXPORT BOOL WFVirtualChannelQuery(HANDLE channel, int queryClass, PVOID* buffer,
                                          DWORD* bytes) {
  if (standin::RecordCallAndFail("WFVirtualChannelQuery", standin::Call(0, 0, queryClass))) {
    return FALSE;
  }
  return standin::AnswerHandle(channel, buffer, bytes);
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelWrite
STANDIN_EXPORT BOOL WFVirtualChannelWrite(HANDLE channel, PCHAR data, ULONG length,
                                          PULONG written) {
  if (standin::RecordCallAndFail("WFVirtualChannelWrite",
                                 standin::Call(0, 0, 0, nullptr, length))) {
    return FALSE;
  }
  DWORD took = 0;
  BOOL ok = standin::WriteChannel(channel, data, length, &took);
  if (written) *written = took;
  return ok;
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelClose
STANDIN_EXPORT BOOL WFVirtualChannelClose(HANDLE channel) {
  if (standin::RecordCallAndFail("WFVirtualChannelClose", standin::Call())) return FALSE;
  return standin::CloseChannel(channel);
}
#endif

#ifndef STANDIN_OMIT_WFQuerySessionInformationW
STANDIN_EXPORT BOOL WFQuerySessionInformationW(HANDLE server, DWORD sessionId, int infoClass,
                                               LPWSTR* buffer, DWORD* bytes) {
  if (standin::RecordCallAndFail("WFQuerySessionInformationW",
                                 standin::Call(ServerValue(server), sessionId, infoClass))) {
    return FALSE;
  }
  return standin::AnswerInfo(static_cast<DWORD>(infoClass), reinterpret_cast<void**>(buffer),
                             bytes);
}
#endif

#ifndef STANDIN_OMIT_WFFreeMemory
STANDIN_EXPORT void WFFreeMemory(PVOID memory) {
  standin::RecordCallAndFail("WFFreeMemory", standin::Call());
  standin::Free(memory);
}
#endif
