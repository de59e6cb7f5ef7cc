#include "ServerLib/SessionModeDetection.h"

#include <string>

#include "CommonLib/Log.h"
#include "ServerLib/HidManagerModeHelper.h"

namespace {

using Source = HidManagerWrapperState::DetectionSource;
using History = std::vector<SessionHistoryEntry>;

// True when the newest events of the history are, oldest first, the codes given.
bool NewestEventsAre(const History& history, std::initializer_list<uint64_t> oldestFirst) {
  if (history.size() < oldestFirst.size()) return false;
  size_t index = oldestFirst.size();
  for (uint64_t code : oldestFirst) {
    if (history[--index].eventCode != code) return false;
  }
  return true;
}

bool IsOneOf(const std::optional<HidManagerMode>& mode, HidManagerMode a, HidManagerMode b) {
  return mode == a || mode == b;
}

std::string ModeName(HidManagerMode mode) {
  const std::wstring_view name = HidManagerModeHelper::ToString(mode);
  return std::string(name.begin(), name.end());  // the names are ASCII
}

const wchar_t* TypeText(HidManagerMode mode) {
  switch (mode) {
    case HidManagerMode::Local: return L"local";
    case HidManagerMode::WTSCompatibility:
    case HidManagerMode::WTS2:
    case HidManagerMode::WTS1: return L"WTS";
    case HidManagerMode::CitrixCompatibility:
    case HidManagerMode::Citrix2:
    case HidManagerMode::Citrix1: return L"Citrix";
    case HidManagerMode::VMwareCompatibility:
    case HidManagerMode::VMware2:
    case HidManagerMode::VMware1: return L"VMware";
    default: return nullptr;
  }
}

const wchar_t* ChannelText(HidManagerMode mode) {
  const uint32_t value = static_cast<uint32_t>(mode);
  if (value >= 1 && value <= 3) return L"compatibility";
  if (value >= 4 && value <= 6) return L"2";
  if (value >= 7 && value <= 9) return L"1";
  return nullptr;
}

void RecordDetection(HidManagerWrapperState& block, Source source, HidManagerMode mode) {
  block.Record(source, mode);
  if (const wchar_t* type = TypeText(mode)) block.telemetry.Add(L"type", type);
  if (const wchar_t* channel = ChannelText(mode)) block.telemetry.Add(L"channel", channel);
}

std::optional<SessionModeDecision::TelemetryValues> HostTelemetry(
    const HidManagerWrapperState& block, Source source, bool wanted) {
  if (!wanted || (source != Source::Initialization && source != Source::SessionConnected)) {
    return std::nullopt;
  }
  SessionModeDecision::TelemetryValues values;
  values.emplace(L"trigger", source == Source::Initialization ? L"Initialization" : L"Connected");
  for (auto& [key, value] : block.telemetry.UsedEntries()) values.emplace(key, value);  // first wins
  return values;
}

// The mode of a detected session type; the probes write into the block's telemetry.
HidManagerMode ModeOfSessionType(SessionType type, HidManagerWrapperState& block,
                                 const ClientChannelSearch& findClientChannel) {
  switch (type) {
    case SessionType::Local:
      KVX_LOG_INFO("set local mode");
      return HidManagerMode::Local;
    case SessionType::Citrix:
      KVX_LOG_INFO("Citrix session found");
      return findClientChannel(type, block.telemetry);
    case SessionType::WTS:
      KVX_LOG_INFO("WTS session found");
      return findClientChannel(type, block.telemetry);
    case SessionType::VMware:
      KVX_LOG_INFO("VMware session found");
      return findClientChannel(type, block.telemetry);
    case SessionType::DetectionFailed:
      KVX_LOG_ERROR("", "session type detection failed");
      return HidManagerMode::NotSupported;
  }
  KVX_LOG_ERROR_CODE(static_cast<uint32_t>(type), "unknown session type");
  return HidManagerMode::NotSupported;
}

// A stored 12 is not handed to a new wrapper: that wrapper would turn its session events off
// for good on a result it never detected itself. (A stored 11 still is: the session is
// disconnected.)
bool MayReuseLastMode(const HidManagerWrapperState& block, Source source) {
  if (!block.CanReuseLastMode(source)) return false;
  if (source == Source::Initialization && block.LastMode() == HidManagerMode::NotSupported) {
    KVX_LOG_INFO("last mode not supported: detecting afresh");
    return false;
  }
  return true;
}

// Steps 3 to 9: the mode, or nothing when the event sequence only repeats a state.
std::optional<HidManagerMode> DetectMode(HidManagerWrapperState& block, Source source,
                                         std::optional<uint64_t> wtsEvent,
                                         const SessionModeInputs& inputs,
                                         const SessionTypeQuery& checkSessionType,
                                         const ClientChannelSearch& findClientChannel) {
  std::optional<HidManagerMode> mode;
  const uint32_t overrideValue = inputs.override ? static_cast<uint32_t>(*inputs.override) : 0;
  if (inputs.override && overrideValue >= 4 && overrideValue <= 9) {
    mode = *inputs.override;
    KVX_LOG_INFO(("mode override: " + ModeName(*mode)).c_str());
    block.telemetry.Clear();
    const std::wstring_view name = HidManagerModeHelper::ToString(*mode);
    block.telemetry.Add(L"override", name);
  }

  std::optional<SessionType> sessionType;
  SessionTypeDetectionTelemetry local{};
  if (!mode) sessionType = checkSessionType(local);

  const bool isCitrix = IsOneOf(mode, HidManagerMode::Citrix2, HidManagerMode::Citrix1) ||
                        sessionType == SessionType::Citrix;
  const bool isVMware = IsOneOf(mode, HidManagerMode::VMware2, HidManagerMode::VMware1) ||
                        sessionType == SessionType::VMware;
  const History& history = inputs.history;
  if (isCitrix && history.size() == 4 &&
      NewestEventsAre(history, {WtsEvent::kSessionLock, WtsEvent::kSessionUnlock,
                                WtsEvent::kRemoteDisconnect, WtsEvent::kRemoteConnect})) {
    KVX_LOG_INFO("skipping WTS_REMOTE_CONNECT event (Lock>Unlock>Disconnect>Connect");
    return std::nullopt;
  }
  if (wtsEvent == WtsEvent::kRemoteConnect &&
      (isVMware || (isCitrix && inputs.serverFlag && inputs.sessionLocked))) {
    KVX_LOG_INFO("skipping WTS_REMOTE_CONNECT event");
    KVX_LOG_VALUE("isVMware", "%s", isVMware ? "true" : "false");
    KVX_LOG_VALUE("isCitrix", "%s", isCitrix ? "true" : "false");
    return std::nullopt;
  }
  if (isVMware && NewestEventsAre(history, {WtsEvent::kConsoleConnect, WtsEvent::kSessionUnlock})) {
    KVX_LOG_INFO("skipping WTS_SESSION_UNLOCK event (ConsoleConnect>Unlock)");
    return std::nullopt;
  }
  if (isVMware && NewestEventsAre(history, {WtsEvent::kConsoleDisconnect, WtsEvent::kSessionLock,
                                            WtsEvent::kSessionUnlock})) {
    KVX_LOG_INFO("skipping WTS_SESSION_UNLOCK event (ConsoleDisconnect>Lock>Unlock");
    return std::nullopt;
  }

  if (MayReuseLastMode(block, source)) {
    KVX_LOG_INFO("reuse last mode");
    return block.LastMode();
  }
  if (!sessionType) return mode;  // the override stands
  block.telemetry = local;
  return ModeOfSessionType(*sessionType, block, findClientChannel);
}

}  // namespace

void PushSessionEvent(SessionHistory& history, uint64_t eventCode, uint64_t timeSeconds) {
  if (history.size() >= kSessionHistoryLength) history.resize(kSessionHistoryLength - 1);
  history.insert(history.begin(), SessionHistoryEntry{eventCode, timeSeconds});
}

SessionModeDecision DecideSessionMode(HidManagerWrapperState& block, Source source,
                                      std::optional<uint64_t> wtsEvent,
                                      const SessionModeInputs& inputs,
                                      const SessionTypeQuery& checkSessionType,
                                      const ClientChannelSearch& findClientChannel) {
  KVX_TRACE("HidManagerWrapper::DetectSessionType lambda");
  std::optional<HidManagerMode> mode;
  if (!block.IsValid()) {
    KVX_LOG_ERROR("", "HidManagerWrapperState is invalid");
    mode = HidManagerMode::NotSupported;
    block.telemetry.Clear();
  } else if (source == Source::SessionDisconnected) {
    KVX_LOG_INFO("set disconnected mode");
    mode = HidManagerMode::Disconnected;
    block.telemetry.Clear();
  } else {
    mode = DetectMode(block, source, wtsEvent, inputs, checkSessionType, findClientChannel);
    if (!mode) return {};
  }
  RecordDetection(block, source, *mode);
  return {mode, HostTelemetry(block, source, inputs.telemetryWanted)};
}
