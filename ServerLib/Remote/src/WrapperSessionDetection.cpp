#include "ServerLib/Remote/WrapperSessionDetection.h"

#include <utility>

#include "CommonLib/Log.h"
#include "ServerLib/Remote/SessionTypeDetector.h"
#include "ServerLib/ServerVersion.h"

WrapperSessionDetection::WrapperSessionDetection(
    std::shared_ptr<RedirectionServerExpansion> expansion, std::optional<HidManagerMode> override)
    : WrapperSessionDetection(std::move(expansion), override, Options()) {}

WrapperSessionDetection::WrapperSessionDetection(
    std::shared_ptr<RedirectionServerExpansion> expansion, std::optional<HidManagerMode> override,
    Options options)
    : m_expansion(std::move(expansion)),
      m_override(override),
      m_createChecker(std::move(options.createChecker)),
      m_serverFlag(options.serverFlag ? *options.serverFlag : IsWindowsServer2019OrLater()),
      m_block(std::move(options.blockName), &WrapperSessionDetection::InitializeState) {}

bool WrapperSessionDetection::OpenBlock() {
  if (m_block.CreateOrOpen()) return true;
  KVX_LOG_ERROR("", "failed to create shared state memory");
  return false;
}

void WrapperSessionDetection::InitializeState(HidManagerWrapperState* state,
                                              SharedMemoryInitializationReason) {
  KVX_TRACE("HidManagerWrapper::InitializeState");
  state->Initialize();
}

SessionModeDecision WrapperSessionDetection::DetectSessionType(
    Source source, std::optional<uint64_t> wtsEvent, bool sessionLocked,
    const std::vector<SessionHistoryEntry>& history) {
  KVX_TRACE("HidManagerWrapper::DetectSessionType");
  KVX_LOG_PARAM("source", "%u", static_cast<uint32_t>(source));
  SessionModeInputs inputs;
  inputs.override = m_override;
  inputs.serverFlag = m_serverFlag;
  inputs.sessionLocked = sessionLocked;
  inputs.history = history;
  inputs.telemetryWanted = m_expansion && static_cast<bool>(m_expansion->TelemetryCallback);

  const SessionTypeQuery checkSessionType = [](SessionTypeDetectionTelemetry& telemetry) {
    return SessionTypeDetector::CheckSessionType(&telemetry);
  };
  const ClientChannelSearch findClientChannel = [this](SessionType type,
                                                       SessionTypeDetectionTelemetry& telemetry) {
    return TryFindClientChannel(type, telemetry, m_override, m_createChecker);
  };
  SessionModeDecision decision;
  const bool accessed = m_block.AccessMemory([&](HidManagerWrapperState* state) {
    decision = DecideSessionMode(*state, source, wtsEvent, inputs, checkSessionType,
                                 findClientChannel);
  });
  if (!accessed) {
    KVX_LOG_ERROR("", "failed to access shared state memory");
    return {HidManagerMode::NotSupported, std::nullopt};
  }
  if (source == Source::Initialization && decision.telemetry) {
    m_expansion->InitializationTelemetry = std::move(decision.telemetry);
    decision.telemetry.reset();
  }
  return decision;
}
