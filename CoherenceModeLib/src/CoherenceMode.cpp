/*
 * Turns a focus change into signals on the named events of the registered managers. A context id
 * enters through ActivateContext or DeactivateContext, which open the existing block and, under
 * its mutex, hand it to the matching walk. The walk asks the planner for a list of slot operations
 * and carries them out one by one, and each operation opens both events of its slot and sets one
 * of them. Slots whose events no longer exist are cleared on the way, so walks also tidy the
 * registry. A registering manager that already holds the mutex enters at the ...In functions
 * instead.
 */
#include "CoherenceModeLib/CoherenceMode.h"

#include <string>

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/SharedMemory.h"

namespace {

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

void LogInstance(const CoherenceModeInstance& instance) {
  KVX_LOG_VALUE("instance.Name", "%s", Narrow(CoherenceMode::NameOf(instance)).c_str());
  KVX_LOG_VALUE("instance.ParticipantContextId", "%I64u",
                static_cast<uint64_t>(instance.ParticipantContextId));
}

// Opens one of the slot's events for setting and resetting.
ScopedHandle2 OpenSlotEvent(const std::wstring& name, const char* failure,
                            CoherenceMode::EventState& state) {
  ScopedHandle2 event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  if (event) {
    state = CoherenceMode::EventState::Opened;
  } else {
    // The logging macro yields the error code it logged, and that code decides whether the slot is
    // cleared or kept.
    state = CoherenceMode::ClassifyOpenFailure(KVX_LOG_LAST_ERROR(failure));
  }
  return event;
}

// The other event is reset first, so that the last request wins even when the listener has not
// woken for the earlier one yet (it would otherwise serve both in index order).
void Signal(HANDLE event, HANDLE other, const char* failure) {
  ::ResetEvent(other);
  if (!::SetEvent(event)) KVX_LOG_LAST_ERROR(failure);
}

// The plan names slots by index, and clearing a slot moves no other, so the remaining operations
// stay right when ExecuteOperation drops a dead one. The count logged is that of the slots visited
// before such clearing.
void Carry(CoherenceModeSharedState& state, const CoherenceWalkPlan& plan) {
  for (uint32_t i = 0; i < plan.operationCount; ++i) {
    CoherenceMode::ExecuteOperation(state.slots[plan.operations[i].slot],
                                    plan.operations[i].operation);
  }
  KVX_LOG_VALUE("registeredInstanceCount", "%u", plan.registeredInstanceCount);
}

}  // namespace

// Gone makes ExecuteOperation clear the slot, so only errors that mean the event does not exist
// belong there. Anything else, such as access denied, may concern a manager that is still running
// and keeps its slot.
CoherenceMode::EventState CoherenceMode::ClassifyOpenFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_HANDLE:  // what a garbage name gives
      return EventState::Gone;
    default:
      return EventState::Failed;
  }
}

std::wstring CoherenceMode::ActivateEventName(const std::wstring& name) {
  return name + L"_Activate";
}

std::wstring CoherenceMode::DeactivateEventName(const std::wstring& name) {
  return name + L"_Deactivate";
}

std::wstring CoherenceMode::NameOf(const CoherenceModeInstance& instance) {
  const std::optional<size_t> length = instance.NameLength();
  // A free slot gives the same empty text as an unterminated name; callers that must tell them
  // apart ask NameLength() first.
  if (!length) return std::wstring();
  std::wstring name;
  for (size_t i = 0; i < *length; ++i) name.push_back(static_cast<wchar_t>(instance.Name[i]));
  return name;
}

void CoherenceMode::SetName(CoherenceModeInstance& instance, const std::wstring& name) {
  for (size_t i = 0; i < CoherenceModeInstance::kNameCapacity; ++i) {
    // The last unit, index 38, is NUL for every input: a 38-character GUID text fills indices 0 to
    // 37 and fits whole, while a 40-character name loses its last two. Units behind a shorter name
    // are zeroed too, so nothing of an earlier name remains.
    const bool inside = i < name.size() && i + 1 < CoherenceModeInstance::kNameCapacity;
    instance.Name[i] = inside ? static_cast<char16_t>(name[i]) : u'\0';
  }
}

bool CoherenceMode::AccessSharedMemory(
    const std::function<void(CoherenceModeSharedState&)>& function, const std::wstring& blockName) {
  KVX_TRACE("CoherenceMode::AccessSharedMemory");
  // Only the registering managers initialise the block; a walk never changes it for that.
  SharedMemory<CoherenceModeSharedState> block(
      blockName, [](CoherenceModeSharedState*, SharedMemoryInitializationReason reason) {
        KVX_TRACE("CoherenceMode::AccessSharedMemory/OnInitialize");
        KVX_LOG_VALUE("reason", "%u", static_cast<uint32_t>(reason));
      });
  if (!block.OpenExisting()) {
    KVX_LOG_ERROR("", "failed to open existing coherence mode shared memory");
    return false;
  }
  // Kept apart from `accessed`: the block can be entered and still be refused as invalid, and the
  // caller must then get false as well.
  bool ran = false;
  const bool accessed = block.AccessMemory([&](CoherenceModeSharedState* state) {
    KVX_TRACE("CoherenceMode::AccessSharedMemory/AccessMemory");
    if (!state->IsValid()) {
      KVX_LOG_ERROR("", "coherence mode shared memory is invalid");
      return;
    }
    function(*state);
    ran = true;
  });
  if (!accessed) KVX_LOG_ERROR("", "failed to access coherence mode shared memory");
  return ran;
}

void CoherenceMode::ActivateContext(uint64_t participantContextId, const std::wstring& blockName) {
  KVX_TRACE("CoherenceMode::ActivateContext");
  KVX_LOG_VALUE("participantContextId", "%I64u", participantContextId);
  AccessSharedMemory(
      [&](CoherenceModeSharedState& state) { ActivateContextIn(state, participantContextId); },
      blockName);
}

void CoherenceMode::DeactivateContext(uint64_t participantContextId,
                                      const std::wstring& blockName) {
  KVX_TRACE("CoherenceMode::DectivateContext");
  KVX_LOG_VALUE("participantContextId", "%I64u", participantContextId);
  AccessSharedMemory(
      [&](CoherenceModeSharedState& state) { DeactivateContextIn(state, participantContextId); },
      blockName);
}

void CoherenceMode::ActivateContextIn(CoherenceModeSharedState& state,
                                      uint64_t participantContextId) {
  const CoherenceWalkPlan plan = PlanContextActivation(state, participantContextId);
  if (!plan.applies) {
    KVX_LOG_INFO("no active integrations in current context");
    return;
  }
  Carry(state, plan);
}

void CoherenceMode::DeactivateContextIn(CoherenceModeSharedState& state,
                                        uint64_t participantContextId) {
  const CoherenceWalkPlan plan = PlanContextDeactivation(state, participantContextId);
  if (!plan.applies) {
    KVX_LOG_INFO("no active integrations in other contexts");
    return;
  }
  Carry(state, plan);
}

void CoherenceMode::ExecuteOperation(CoherenceModeInstance& instance,
                                     CoherenceOperation operation) {
  KVX_TRACE("CoherenceMode::ExecuteOperation");
  KVX_LOG_VALUE("operation", "%u", static_cast<uint32_t>(operation));
  // Checked before NameOf, which would return an empty text here and lead to the unrelated event
  // names "_Activate" and "_Deactivate".
  if (!instance.NameLength()) {
    // No registration writes such a name: some other program wrote the slot.
    KVX_LOG_ERROR("", "clearing coherence mode instance with unterminated name");
    instance.Clear();
    return;
  }
  const std::wstring name = NameOf(instance);
  KVX_LOG_VALUE("instance.Name", "%s", Narrow(name).c_str());
  EventState activateState = EventState::Failed;
  EventState deactivateState = EventState::Failed;
  ScopedHandle2 activate =
      OpenSlotEvent(ActivateEventName(name), "failed to open activate event", activateState);
  ScopedHandle2 deactivate = OpenSlotEvent(DeactivateEventName(name),
                                           "failed to open deactivate event", deactivateState);
  // One missing event is enough to clear the slot, even when the other one opened or failed for
  // another reason, since a manager creates both before it registers. Past this point each event
  // is either open or denied.
  if (activateState == EventState::Gone || deactivateState == EventState::Gone) {
    KVX_LOG_ERROR("", "clearing invalid coherence mode instance");
    instance.Clear();
    return;
  }
  if (!activate || !deactivate) {
    KVX_LOG_ERROR("", "coherence mode instance kept: its events could not be opened");
    return;
  }
  switch (operation) {
    case CoherenceOperation::Activate:
      KVX_LOG_INFO("activating context");
      LogInstance(instance);
      // Take a deactivation that the listener has not served when this activation comes. Its event
      // is reset, so the listener sees the activation alone. With both events set it would serve
      // index 0 (activate), then index 1 (deactivate), and end up inactive.
      Signal(activate.Get(), deactivate.Get(), "SetEvent failed on activation");
      break;
    case CoherenceOperation::Deactivate:
      KVX_LOG_INFO("deactivating context");
      LogInstance(instance);
      Signal(deactivate.Get(), activate.Get(), "SetEvent failed on deactivation");
      break;
    default:
      KVX_LOG_ERROR_CODE(static_cast<uint32_t>(operation), "unknown operation");
      break;
  }
}

bool CoherenceMode::HasLiveEvents(const CoherenceModeInstance& instance) {
  // A name without an end cannot belong to a registration. After that, any failure to open either
  // event counts as not alive; the error is not sorted here as it is in ExecuteOperation.
  if (!instance.NameLength()) return false;
  const std::wstring name = NameOf(instance);
  for (const std::wstring& eventName : {ActivateEventName(name), DeactivateEventName(name)}) {
    ScopedHandle2 event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
    if (!event) return false;
  }
  return true;
}
