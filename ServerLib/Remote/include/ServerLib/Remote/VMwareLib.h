// The VMware Horizon bridge, loaded by bare name at construction and freed with the object. A
// pointer is null when the module did not load or lacks that export: check it before each call.
#pragma once

#include "CommonLib/ScopedLibrary.h"
#include "ServerLib/Remote/VirtualChannelApi.h"

class VMwareLib : public ScopedLibrary {
 public:
  static constexpr wchar_t kModuleName[] = L"vdp_rdpvcbridge.dll";

  VMwareLib();

  // Available when the module loaded.
  bool IsAvailable() const { return IsValid(); }

  VirtualChannelApi::IsSessionFn VDP_IsRDPSession;
  VirtualChannelApi::IsSessionFn VDP_IsPCoIPSession;
  VirtualChannelApi::IsSessionFn VDP_IsBlastSession;
  VirtualChannelApi::ChannelOpenFn VDP_VirtualChannelOpen;
  VirtualChannelApi::ChannelWriteFn VDP_VirtualChannelWrite;
  VirtualChannelApi::ChannelCloseFn VDP_VirtualChannelClose;
  VirtualChannelApi::QuerySessionInformationFn VDP_QuerySessionInformationW;
  VirtualChannelApi::FreeMemoryFn VDP_FreeMemory;
};
