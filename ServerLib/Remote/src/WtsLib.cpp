#include "WtsLib.h"

namespace {

template <typename Fn>
Fn Resolve(const ScopedLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(library.GetProcAddress(name)));
}

}  // namespace

const WtsLib& WtsLib::Instance() {
  static const WtsLib library;
  return library;
}

WtsLib::WtsLib() : m_library(L"wtsapi32.dll") {
  WTSVirtualChannelOpen = Resolve<ChannelOpenFn>(m_library, "WTSVirtualChannelOpen");
  WTSVirtualChannelQuery = Resolve<ChannelQueryFn>(m_library, "WTSVirtualChannelQuery");
  WTSVirtualChannelClose = Resolve<ChannelCloseFn>(m_library, "WTSVirtualChannelClose");
  WTSQuerySessionInformationW =
      Resolve<QuerySessionInformationFn>(m_library, "WTSQuerySessionInformationW");
  WTSFreeMemory = Resolve<FreeMemoryFn>(m_library, "WTSFreeMemory");
}
