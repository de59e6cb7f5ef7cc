#include "ServerLib/Remote/CitrixLib.h"
#include "ServerLib/Remote/VMwareLib.h"

namespace {

template <typename Fn>
Fn Resolve(const ScopedLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(library.GetProcAddress(name)));
}

}  // namespace

// The entry points are resolved in the order of the members.
#define KVX_RESOLVE(member) member(Resolve<decltype(member)>(*this, #member))

CitrixLib::CitrixLib()
    : ScopedLibrary(kModuleName),
      KVX_RESOLVE(WFGetActiveProtocol),
      KVX_RESOLVE(WFVirtualChannelOpen),
      KVX_RESOLVE(WFVirtualChannelQuery),
      KVX_RESOLVE(WFVirtualChannelWrite),
      KVX_RESOLVE(WFVirtualChannelClose),
      KVX_RESOLVE(WFQuerySessionInformationW),
      KVX_RESOLVE(WFFreeMemory) {}

VMwareLib::VMwareLib()
    : ScopedLibrary(kModuleName),
      KVX_RESOLVE(VDP_IsRDPSession),
      KVX_RESOLVE(VDP_IsPCoIPSession),
      KVX_RESOLVE(VDP_IsBlastSession),
      KVX_RESOLVE(VDP_VirtualChannelOpen),
      KVX_RESOLVE(VDP_VirtualChannelWrite),
      KVX_RESOLVE(VDP_VirtualChannelClose),
      KVX_RESOLVE(VDP_QuerySessionInformationW),
      KVX_RESOLVE(VDP_FreeMemory) {}

#undef KVX_RESOLVE
