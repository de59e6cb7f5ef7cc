// The mode detection a HID-manager wrapper owns: the session's shared block
// "QDLHidManagerWrapper" with the last detection and its telemetry, the server flag, and the
// detection itself (session-type query, channel probes, skip rules) run under the block's mutex,
// so detections of all wrappers of the session, in any process, never overlap.
//
// The wrapper feeds it what it keeps itself: the session-locked flag and the session history
// at each detection; the override and the expansion at construction.
//
// Threads: one detection at a time per object (the wrapper's notification thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonLib/SharedMemory.h"
#include "ServerLib/HidManagerMode.h"
#include "ServerLib/HidManagerWrapperState.h"
#include "ServerLib/RedirectionServerExpansion.h"
#include "ServerLib/Remote/ClientChannelChecker.h"
#include "ServerLib/SessionModeDetection.h"

class WrapperSessionDetection {
 public:
  using Source = HidManagerWrapperState::DetectionSource;

  struct Options {
    // Tests use blocks of their own.
    std::wstring blockName = HidManagerWrapperState::kBlockName;
    ClientChannelCheckerFactory createChecker = &ClientChannelChecker::Create;
    // Nothing: asked of the system (IsWindowsServer2019OrLater) at construction.
    std::optional<bool> serverFlag;
  };

  WrapperSessionDetection(std::shared_ptr<RedirectionServerExpansion> expansion,
                          std::optional<HidManagerMode> override);
  WrapperSessionDetection(std::shared_ptr<RedirectionServerExpansion> expansion,
                          std::optional<HidManagerMode> override, Options options);
  WrapperSessionDetection(const WrapperSessionDetection&) = delete;
  WrapperSessionDetection& operator=(const WrapperSessionDetection&) = delete;

  // Creates or opens the block; a failure is logged ("failed to create shared state memory")
  // and every later detection gives 12.
  bool OpenBlock();

  // The mode for a notification of the source (empty: no change), with the host telemetry of
  // a connect. The telemetry of an initialisation goes into the expansion instead. A block that
  // cannot be accessed gives 12.
  SessionModeDecision DetectSessionType(Source source, std::optional<uint64_t> wtsEvent,
                                        bool sessionLocked,
                                        const std::vector<SessionHistoryEntry>& history);

  bool ServerFlag() const { return m_serverFlag; }
  const std::optional<HidManagerMode>& Override() const { return m_override; }

  // The block's initialiser, for either reason (new, or left half-written).
  static void InitializeState(HidManagerWrapperState* state, SharedMemoryInitializationReason);

 private:
  const std::shared_ptr<RedirectionServerExpansion> m_expansion;
  const std::optional<HidManagerMode> m_override;
  const ClientChannelCheckerFactory m_createChecker;
  const bool m_serverFlag;
  SharedMemory<HidManagerWrapperState> m_block;
};
