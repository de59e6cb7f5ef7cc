#include "CoherenceModeLib/CoherenceModeWalk.h"

namespace {

void Add(CoherenceWalkPlan& plan, uint32_t slot, CoherenceOperation operation) {
  plan.operations[plan.operationCount++] = SlotOperation{slot, operation};
}

template <typename Predicate>
bool AnySlotInUse(const CoherenceModeSharedState& state, Predicate predicate) {
  for (const CoherenceModeInstance& slot : state.slots) {
    if (slot.IsInUse() && predicate(static_cast<uint64_t>(slot.ParticipantContextId))) {
      return true;
    }
  }
  return false;
}

}  // namespace

CoherenceWalkPlan PlanContextActivation(const CoherenceModeSharedState& state,
                                        uint64_t participantContextId) {
  CoherenceWalkPlan plan;
  plan.applies =
      AnySlotInUse(state, [&](uint64_t context) { return context == participantContextId; });
  if (!plan.applies) return plan;
  for (uint32_t i = 0; i < CoherenceModeSharedState::kSlotCount; ++i) {
    const CoherenceModeInstance& slot = state.slots[i];
    if (!slot.IsInUse()) continue;
    ++plan.registeredInstanceCount;
    Add(plan, i,
        slot.ParticipantContextId == participantContextId ? CoherenceOperation::Activate
                                                          : CoherenceOperation::Deactivate);
  }
  return plan;
}

CoherenceWalkPlan PlanContextDeactivation(const CoherenceModeSharedState& state,
                                          uint64_t participantContextId) {
  CoherenceWalkPlan plan;
  plan.applies =
      AnySlotInUse(state, [&](uint64_t context) { return context != participantContextId; });
  if (!plan.applies) return plan;
  for (uint32_t i = 0; i < CoherenceModeSharedState::kSlotCount; ++i) {
    const CoherenceModeInstance& slot = state.slots[i];
    if (!slot.IsInUse()) continue;
    ++plan.registeredInstanceCount;
    const uint64_t context = slot.ParticipantContextId;
    if (context == participantContextId) {
      Add(plan, i, CoherenceOperation::Deactivate);
    } else if (context == 0) {
      Add(plan, i, CoherenceOperation::Activate);
    }
  }
  return plan;
}
