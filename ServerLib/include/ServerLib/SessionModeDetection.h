// The decision of a HID-manager wrapper's mode from a session notification, on the session's
// shared block: the skip rules for session-event sequences that only repeat a state, the reuse
// of the last detection, the session-type query and the channel probes, and the telemetry.
//
// OS-free: the session-type query and the probes come in as functions, so the rules are tested
// and fuzzed without a session. The caller holds the block's mutex for the whole call (the
// probes run under it), so detections of several wrappers never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ServerLib/HidManagerMode.h"
#include "ServerLib/HidManagerWrapperState.h"
#include "ServerLib/SessionTypeDetectionTelemetry.h"

// How the current session is remoted. (Numbered apart from the remote-session check's kinds.)
enum class SessionType : uint32_t {
  Local = 0,
  Citrix = 1,
  WTS = 2,
  VMware = 3,
  DetectionFailed = 4,
};

// The WM_WTSSESSION_CHANGE codes the rules look at.
namespace WtsEvent {
inline constexpr uint64_t kConsoleConnect = 1;
inline constexpr uint64_t kConsoleDisconnect = 2;
inline constexpr uint64_t kRemoteConnect = 3;
inline constexpr uint64_t kRemoteDisconnect = 4;
inline constexpr uint64_t kSessionLock = 7;
inline constexpr uint64_t kSessionUnlock = 8;
}  // namespace WtsEvent

struct SessionHistoryEntry {
  uint64_t eventCode;
  uint64_t timeSeconds;  // since 1970
};

using SessionHistory = std::vector<SessionHistoryEntry>;

inline constexpr size_t kSessionHistoryLength = 4;

// Puts an event at the front of the history, dropping the oldest of a full one.
void PushSessionEvent(SessionHistory& history, uint64_t eventCode, uint64_t timeSeconds);

// What the detection reads of its wrapper.
struct SessionModeInputs {
  std::optional<HidManagerMode> override;
  bool serverFlag = false;     // a server of build 17763 or later
  bool sessionLocked = false;  // set by a session lock, cleared by the next remote or local manager
  SessionHistory history;   // at most 4, newest first
  bool telemetryWanted = false;  // the host set a telemetry callback
};

struct SessionModeDecision {
  using TelemetryValues = std::map<std::wstring, std::wstring>;

  // Empty: no change, the wrapper keeps its inner manager.
  std::optional<HidManagerMode> mode;
  // Built for Initialization and SessionConnected while telemetry is wanted.
  std::optional<TelemetryValues> telemetry;
};

using SessionTypeQuery = std::function<SessionType(SessionTypeDetectionTelemetry& telemetry)>;
// The mode that the probes of the session type's channels give; writes its pairs into the
// telemetry it is given (the block's).
using ClientChannelSearch =
    std::function<HidManagerMode(SessionType type, SessionTypeDetectionTelemetry& telemetry)>;

SessionModeDecision DecideSessionMode(HidManagerWrapperState& block,
                                      HidManagerWrapperState::DetectionSource source,
                                      std::optional<uint64_t> wtsEvent,
                                      const SessionModeInputs& inputs,
                                      const SessionTypeQuery& checkSessionType,
                                      const ClientChannelSearch& findClientChannel);
