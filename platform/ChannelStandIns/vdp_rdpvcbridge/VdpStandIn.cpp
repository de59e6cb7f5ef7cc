// Stand-in of the VMware bridge's session tests, virtual-channel and session entry points, over
// the channel transport. A build may leave chosen entry points out (STANDIN_OMIT_<name>).
#include "StandInCore.h"

#ifndef STANDIN_OMIT_VDP_IsRDPSession
STANDIN_EXPORT BOOL VDP_IsRDPSession(DWORD sessionId) {
  return static_cast<BOOL>(standin::SessionTestEntry("VDP_IsRDPSession", sessionId));
}
#endif

#ifndef STANDIN_OMIT_VDP_IsPCoIPSession
STANDIN_EXPORT BOOL VDP_IsPCoIPSession(DWORD sessionId) {
  return static_cast<BOOL>(standin::SessionTestEntry("VDP_IsPCoIPSession", sessionId));
}
#endif

#ifndef STANDIN_OMIT_VDP_IsBlastSession
STANDIN_EXPORT BOOL VDP_IsBlastSession(DWORD sessionId) {
  return static_cast<BOOL>(standin::SessionTestEntry("VDP_IsBlastSession", sessionId));
}
#endif

#ifndef STANDIN_OMIT_VDP_VirtualChannelOpen
STANDIN_EXPORT HANDLE VDP_VirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR name) {
  return standin::ChannelOpenEntry("VDP_VirtualChannelOpen", server, sessionId, name);
}
#endif

#ifndef STANDIN_OMIT_VDP_VirtualChannelWrite
STANDIN_EXPORT BOOL VDP_VirtualChannelWrite(HANDLE channel, PCHAR data, ULONG length,
                                            PULONG written) {
  return standin::ChannelWriteEntry("VDP_VirtualChannelWrite", channel, data, length, written);
}
#endif

#ifndef STANDIN_OMIT_VDP_VirtualChannelClose
STANDIN_EXPORT BOOL VDP_VirtualChannelClose(HANDLE channel) {
  return standin::ChannelCloseEntry("VDP_VirtualChannelClose", channel);
}
#endif

#ifndef STANDIN_OMIT_VDP_QuerySessionInformationW
STANDIN_EXPORT BOOL VDP_QuerySessionInformationW(HANDLE server, DWORD sessionId, int infoClass,
                                                 LPWSTR* buffer, DWORD* bytes) {
  return standin::SessionQueryEntry("VDP_QuerySessionInformationW", server, sessionId, infoClass,
                                    buffer, bytes);
}
#endif

#ifndef STANDIN_OMIT_VDP_FreeMemory
STANDIN_EXPORT void VDP_FreeMemory(PVOID memory) { standin::FreeEntry("VDP_FreeMemory", memory); }
#endif
