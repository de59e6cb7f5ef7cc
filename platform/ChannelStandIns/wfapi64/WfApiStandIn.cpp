// Stand-in of the Citrix server API's virtual-channel and session entry points, over the
// channel transport. A build may leave chosen entry points out (STANDIN_OMIT_<name>).
#include "StandInCore.h"

#ifndef STANDIN_OMIT_WFGetActiveProtocol
STANDIN_EXPORT int WFGetActiveProtocol(DWORD sessionId) {
  return static_cast<int>(standin::SessionTestEntry("WFGetActiveProtocol", sessionId));
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelOpen
STANDIN_EXPORT HANDLE WFVirtualChannelOpen(HANDLE server, DWORD sessionId, LPSTR name) {
  return standin::ChannelOpenEntry("WFVirtualChannelOpen", server, sessionId, name);
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelQuery
STANDIN_EXPORT BOOL WFVirtualChannelQuery(HANDLE channel, int queryClass, PVOID* buffer,
                                          DWORD* bytes) {
  return standin::ChannelQueryEntry("WFVirtualChannelQuery", channel, queryClass, buffer, bytes);
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelWrite
STANDIN_EXPORT BOOL WFVirtualChannelWrite(HANDLE channel, PCHAR data, ULONG length,
                                          PULONG written) {
  return standin::ChannelWriteEntry("WFVirtualChannelWrite", channel, data, length, written);
}
#endif

#ifndef STANDIN_OMIT_WFVirtualChannelClose
STANDIN_EXPORT BOOL WFVirtualChannelClose(HANDLE channel) {
  return standin::ChannelCloseEntry("WFVirtualChannelClose", channel);
}
#endif

#ifndef STANDIN_OMIT_WFQuerySessionInformationW
STANDIN_EXPORT BOOL WFQuerySessionInformationW(HANDLE server, DWORD sessionId, int infoClass,
                                               LPWSTR* buffer, DWORD* bytes) {
  return standin::SessionQueryEntry("WFQuerySessionInformationW", server, sessionId, infoClass,
                                    buffer, bytes);
}
#endif

#ifndef STANDIN_OMIT_WFFreeMemory
STANDIN_EXPORT void WFFreeMemory(PVOID memory) { standin::FreeEntry("WFFreeMemory", memory); }
#endif
