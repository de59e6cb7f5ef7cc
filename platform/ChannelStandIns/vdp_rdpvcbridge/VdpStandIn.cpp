// Stand-in of the VMware bridge's session tests, virtual-channel and session entry points, over
// the channel transport. A build may leave chosen entry points out (STANDIN_OMIT_<name>).
#include "StandInCore.h"

namespace {
uint64_t ServerValue(HANDLE server) { return reinterpret_cast<uint64_t>(server); }
}  // namespace

#ifndef STANDIN_OMIT_VDP_IsRDPSession
STANDIN_EXPORT BOOL VDP_IsRDPSession(DWORD sessionId) {
  standin::RecordCallAndFail("VDP_IsRDPSession", standin::Call(0, sessionId));
  return static_cast<BOOL>(standin::Answer("VDP_IsRDPSession"));
}
#endif

#ifndef STANDIN_OMIT_VDP_IsPCoIPSession
STANDIN_EXPORT BOOL VDP_IsPCoIPSession(DWORD sessionId) {
  standin::RecordCallAndFail("VDP_IsPCoIPSession", standin::Call(0, sessionId));
  return static_cast<BOOL>(standin::Answer("VDP_IsPCoIPSession"));
}
#endif

#ifndef STANDIN_OMIT_VDP_IsBlastSession
STANDIN_EXPORT BOOL VDP_IsBlastSession(DWORD sessionId) {
  standin::RecordCallAndFail("VDP_IsBlastSession", standin::Call(0, sessionId));
  return static_cast<BOOL>(standin::Answer("VDP_IsBlastSession"));
}
#endif

#ifndef STANDIN_OMIT_VDP_VirtualChannelOpen
STANDIN_EXPORT HANDLE VDP_VirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR name) {
  if (standin::RecordCallAndFail("VDP_VirtualChannelOpen",
                                 standin::Call(ServerValue(server), sessionId, 0, name))) {
    return nullptr;
  }
  return standin::OpenChannel(name);
}
#endif

#ifndef STANDIN_OMIT_VDP_VirtualChannelWrite
STANDIN_EXPORT BOOL VDP_VirtualChannelWrite(HANDLE channel, PCHAR data, ULONG length,
                                            PULONG written) {
  if (standin::RecordCallAndFail("VDP_VirtualChannelWrite",
                                 standin::Call(0, 0, 0, nullptr, length))) {
    return FALSE;
  }
  DWORD took = 0;
  BOOL ok = standin::WriteChannel(channel, data, length, &took);
  if (written) *written = took;
  return ok;
}
#endif

#ifndef STANDIN_OMIT_VDP_VirtualChannelClose
STANDIN_EXPORT BOOL VDP_VirtualChannelClose(HANDLE channel) {
  if (standin::RecordCallAndFail("VDP_VirtualChannelClose", standin::Call())) return FALSE;
  return standin::CloseChannel(channel);
}
#endif

#ifndef STANDIN_OMIT_VDP_QuerySessionInformationW
STANDIN_EXPORT BOOL VDP_QuerySessionInformationW(HANDLE server, DWORD sessionId, int infoClass,
                                                 LPWSTR* buffer, DWORD* bytes) {
  if (standin::RecordCallAndFail("VDP_QuerySessionInformationW",
                                 standin::Call(ServerValue(server), sessionId, infoClass))) {
    return FALSE;
  }
  return standin::AnswerInfo(static_cast<DWORD>(infoClass), reinterpret_cast<void**>(buffer),
                             bytes);
}
#endif

#ifndef STANDIN_OMIT_VDP_FreeMemory
STANDIN_EXPORT void VDP_FreeMemory(PVOID memory) {
  standin::RecordCallAndFail("VDP_FreeMemory", standin::Call());
  standin::Free(memory);
}
#endif
