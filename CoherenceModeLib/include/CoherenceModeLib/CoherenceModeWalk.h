// What a context's gain or loss of the focus does to the registered managers, decided from the
// block alone: the slots and the context id in, the operations out, in slot order. The caller
// carries the operations out (opening and setting the events, clearing dead slots) while it
// still holds the block's mutex, so no other process sees a half-done walk.
//
// OS-free and fuzzed.
#pragma once

#include <array>
#include <cstdint>

#include "CoherenceModeLib/CoherenceModeSharedState.h"

enum class CoherenceOperation : uint32_t {
  Activate = 0,
  Deactivate = 1,
};

struct SlotOperation {
  uint32_t slot;
  CoherenceOperation operation;
};

struct CoherenceWalkPlan {
  // False: no slot makes the walk worth doing ("no active integrations ..."); nothing changes.
  bool applies = false;
  // The slots in use that the walk visited.
  uint32_t registeredInstanceCount = 0;
  uint32_t operationCount = 0;
  std::array<SlotOperation, CoherenceModeSharedState::kSlotCount> operations{};
};

// The context gained the focus: its managers are activated, every other one (context 0
// included) deactivated. Applies only when some slot in use carries the context.
CoherenceWalkPlan PlanContextActivation(const CoherenceModeSharedState& state,
                                        uint64_t participantContextId);

// The context lost the focus: its managers are deactivated and those without a context (0)
// activated; other contexts are left alone. Applies only when some slot in use carries another
// context.
CoherenceWalkPlan PlanContextDeactivation(const CoherenceModeSharedState& state,
                                          uint64_t participantContextId);
