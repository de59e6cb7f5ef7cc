// The walk decisions over a block of arbitrary bytes: every operation names a slot in use, in
// slot order, at most once, with the operation the context rules give it; nothing is read
// outside the block (ASan) and every name's length stays within its slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "CoherenceModeLib/CoherenceModeWalk.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckPlan(const CoherenceModeSharedState& state, const CoherenceWalkPlan& plan,
               uint64_t context, bool activation) {
  Check(plan.operationCount <= plan.registeredInstanceCount);
  Check(plan.registeredInstanceCount <= CoherenceModeSharedState::kSlotCount);
  if (!plan.applies) {
    Check(plan.operationCount == 0 && plan.registeredInstanceCount == 0);
    return;
  }
  int64_t previous = -1;
  for (uint32_t i = 0; i < plan.operationCount; ++i) {
    const SlotOperation& operation = plan.operations[i];
    Check(operation.slot < CoherenceModeSharedState::kSlotCount);
    Check(static_cast<int64_t>(operation.slot) > previous);
    previous = operation.slot;
    const CoherenceModeInstance& slot = state.slots[operation.slot];
    Check(slot.IsInUse());
    const uint64_t own = slot.ParticipantContextId;
    CoherenceOperation expected;
    if (activation) {
      expected = own == context ? CoherenceOperation::Activate : CoherenceOperation::Deactivate;
    } else {
      Check(own == context || own == 0);
      expected = own == context ? CoherenceOperation::Deactivate : CoherenceOperation::Activate;
    }
    Check(operation.operation == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  uint64_t context = 0;
  std::memcpy(&context, data, sizeof(context));
  const bool activation = (data[8] & 1) != 0;
  CoherenceModeSharedState state;
  std::memset(&state, 0, sizeof(state));
  std::memcpy(&state, data + 9, std::min(size - 9, sizeof(state)));
  for (const CoherenceModeInstance& slot : state.slots) {
    const auto length = slot.NameLength();
    Check(!length || *length < CoherenceModeInstance::kNameCapacity);
  }
  const CoherenceWalkPlan plan = activation ? PlanContextActivation(state, context)
                                            : PlanContextDeactivation(state, context);
  CheckPlan(state, plan, context, activation);
  return 0;
}
