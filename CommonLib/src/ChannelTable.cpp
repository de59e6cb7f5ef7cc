#include "CommonLib/ChannelTable.h"

#include <string>

namespace {

// Constant-initialised: usable from any other static initialiser.
constexpr RemoteChannelNames kChannels[RemoteChannelTable::kEntryCount] = {
    {L"CorvaneZevavu_DispatcherSingleInstanceMutex", L"KVXDispatcherConnected",
     L"KVXDispatcherInitialized", L"KVXDispatcherShutdown",
     L"\\\\.\\pipe\\CorvaneZevavu_DispatcherServer", "KvxCtrl", L"KVXRequestDispatcherShutdown"},
    {L"CorvaneZevavu_Dispatcher2SingleInstanceMutex", L"KVXDispatcher2Connected",
     L"KVXDispatcher2Initialized", L"KVXDispatcher2Shutdown",
     L"\\\\.\\pipe\\CorvaneZevavu_Dispatcher2Server", "KvxCtr2", L"KVXRequestDispatcher2Shutdown"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, "KvxXSbE", nullptr},
};

}  // namespace

const RemoteChannelNames& RemoteChannelTable::Get(uint32_t id) {
  if (!Contains(id)) {
    throw std::out_of_range("no remote channel with id " + std::to_string(id));
  }
  return kChannels[id - 1];
}

const RemoteChannelNames& RemoteChannelTable::Get(RemoteChannelId id) {
  return Get(static_cast<uint32_t>(id));
}
