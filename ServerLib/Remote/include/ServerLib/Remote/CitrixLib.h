// The Citrix server API, loaded by bare name at construction and freed with the object. A
// pointer is null when the module did not load or lacks that export: check it before each call.
#pragma once

#include "CommonLib/ScopedLibrary.h"
#include "ServerLib/Remote/VirtualChannelApi.h"

class CitrixLib : public ScopedLibrary {
 public:
  static constexpr wchar_t kModuleName[] = L"wfapi64.dll";

  CitrixLib();

  // Available when the module loaded.
  bool IsAvailable() const { return IsValid(); }

  VirtualChannelApi::GetActiveProtocolFn WFGetActiveProtocol;
  VirtualChannelApi::ChannelOpenFn WFVirtualChannelOpen;
  VirtualChannelApi::ChannelQueryFn WFVirtualChannelQuery;
  VirtualChannelApi::ChannelWriteFn WFVirtualChannelWrite;
  VirtualChannelApi::ChannelCloseFn WFVirtualChannelClose;
  VirtualChannelApi::QuerySessionInformationFn WFQuerySessionInformationW;
  VirtualChannelApi::FreeMemoryFn WFFreeMemory;
};
