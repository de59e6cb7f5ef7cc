// What the server repeats when the dispatcher reports that the next hop came back: the open
// request with the saved arguments and the protocol probe, the saved configuration flags, the
// saved activation, then message 10 to the callback. The plan is taken from a snapshot of the
// saved state, so its owner takes the snapshot under its state lock and runs the plan (and the
// callback) after releasing it. In the auto-detect modes the wrapper rebuilds its manager
// itself: nothing is replayed.
//
// OS-free.
#pragma once

#include <cstdint>
#include <vector>

#include "ServerLib/Remote/RemoteRequestForm.h"

namespace ServerRemote {

// The state the server saves for the replay.
struct SavedServerState {
  bool opened = false;
  OpenArguments open;
  bool configurationSet = false;
  uint32_t configurationFlags = 0;
  bool activated = false;
  uint32_t activeHidDevId = 0;
};

enum class ReplayStepKind : uint8_t {
  Request,           // send `request`; a nonzero status ends the replay
  DetermineProtocol, // run the protocol probe; a failure ends the replay
  RaiseReconnected,  // call back (0, 0, 10, 0, 0, context)
};

struct ReplayStep {
  ReplayStepKind kind;
  RemoteRequest request;    // for Request
  const char* failureText;  // logged with the status when the step ends the replay
};

// The device message of the callback after a complete replay.
constexpr uint32_t kRemoteReconnectedMessage = 10;

std::vector<ReplayStep> PlanReconnectReplay(bool autoDetectMode, const SavedServerState& saved);

}  // namespace ServerRemote
