#include "ServerLib/Remote/ClientChannelChecker.h"

#include <stdexcept>
#include <string>

#include "CommonLib/Log.h"
#include "ServerLib/RedirectionSettings.h"
#include "ServerLib/Remote/CitrixChannel.h"
#include "ServerLib/Remote/VMwareChannel.h"
#include "ServerLib/Remote/WTSChannel.h"

namespace {

// The protocol's channel probe; the next hop drops it.
constexpr char kProbe = 0x2A;

void LogWithChannel(const char* text, RemoteChannelId channelId) {
  KVX_LOG_INFO((text + std::to_string(static_cast<uint32_t>(channelId))).c_str());
}

struct ChannelModes {
  HidManagerMode second;
  HidManagerMode first;
};

ChannelModes ModesOf(SessionType type) {
  switch (type) {
    case SessionType::Citrix: return {HidManagerMode::Citrix2, HidManagerMode::Citrix1};
    case SessionType::WTS: return {HidManagerMode::WTS2, HidManagerMode::WTS1};
    default: return {HidManagerMode::VMware2, HidManagerMode::VMware1};
  }
}

}  // namespace

template <typename Channel>
bool ClientChannelChecker::Impl<Channel>::TryFindClient(RemoteChannelId channelId) {
  KVX_TRACE("ClientChannelChecker::TryFindClient");
  KVX_LOG_PARAM("channelId", "%u", static_cast<uint32_t>(channelId));
  Channel channel;  // closed when it goes, before the result is returned
  if (!channel.Open(channelId)) {
    LogWithChannel("failed to open channel: ", channelId);
    return false;
  }
  if (!channel.Write(&kProbe, 1)) {
    LogWithChannel("failed to write to channel: ", channelId);
    return false;
  }
  LogWithChannel("channel successfully open: ", channelId);
  return true;
}

template class ClientChannelChecker::Impl<CitrixChannel>;
template class ClientChannelChecker::Impl<WTSChannel>;
template class ClientChannelChecker::Impl<VMwareChannel>;

std::unique_ptr<ClientChannelChecker> ClientChannelChecker::Create(SessionType sessionType) {
  KVX_TRACE("ClientChannelChecker::Create");
  KVX_LOG_PARAM("sessionType", "%u", static_cast<uint32_t>(sessionType));
  switch (sessionType) {
    case SessionType::Citrix: return std::make_unique<Impl<CitrixChannel>>();
    case SessionType::WTS: return std::make_unique<Impl<WTSChannel>>();
    case SessionType::VMware: return std::make_unique<Impl<VMwareChannel>>();
    default: break;
  }
  constexpr char kUnknown[] = "INTERNAL ERROR: unknown sessionType";
  KVX_LOG_ERROR_CODE(static_cast<uint32_t>(sessionType), kUnknown);
  throw std::runtime_error(kUnknown);
}

HidManagerMode TryFindClientChannel(SessionType sessionType,
                                    SessionTypeDetectionTelemetry& telemetry,
                                    std::optional<HidManagerMode> override,
                                    const ClientChannelCheckerFactory& createChecker) {
  KVX_TRACE("HidManagerWrapper::TryFindClientChannel");
  KVX_LOG_PARAM("sessionType", "%u", static_cast<uint32_t>(sessionType));
  const std::unique_ptr<ClientChannelChecker> checker = createChecker(sessionType);
  const ChannelModes modes = ModesOf(sessionType);
  if (checker->TryFindClient(RemoteChannelId::SecondChannel)) {
    KVX_LOG_INFO("Using second channel");
    return modes.second;
  }
  if (IsOldDispatcherInstalled()) {
    KVX_LOG_INFO("Using compatibility mode, old dispatcher is installed");
    return HidManagerMode::RegistryCompatibility;
  }
  if (checker->TryFindClient(RemoteChannelId::FirstChannel)) {
    KVX_LOG_INFO("Using first channel");
    return modes.first;
  }
  KVX_LOG_INFO("No client extension found");
  if (override == HidManagerMode::ReturnErrorInsteadOfLocalFallback) {
    KVX_LOG_INFO("Fallback to error");
    telemetry.Add(L"type", L"ReturnErrorInsteadOfLocalFallback");
    return HidManagerMode::NotSupported;
  }
  KVX_LOG_INFO("Fallback to local");
  return HidManagerMode::Local;
}
