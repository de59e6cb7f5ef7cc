// Walks the machine-wide registry when a context gains or loses the focus, or when a manager
// registers or leaves: every registered manager gets its activate or deactivate event set, and
// slots whose owner has gone are cleared. Everything happens under the block's named mutex; a
// holder of that mutex only opens, resets and sets events, so it never waits for a lock of any
// process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "CoherenceModeLib/CoherenceModeSharedState.h"
#include "CoherenceModeLib/CoherenceModeWalk.h"

// The registry's name; its mapping and mutex are "<name>_mem" and "<name>_evt".
inline constexpr wchar_t kCoherenceModeBlockName[] = L"CoherenceModeHidManagerSync";

class CoherenceMode {
 public:
  // How opening one of a slot's events went.
  enum class EventState {
    Opened,
    Gone,    // the event does not exist (any more): the slot's owner has left
    Failed,  // it exists but could not be opened (access denied, ...): the slot is kept
  };

  // The context has gained or lost the focus. Without a block (no manager created it yet) or
  // with an invalid one, nothing changes.
  static void ActivateContext(uint64_t participantContextId,
                              const std::wstring& blockName = kCoherenceModeBlockName);
  static void DeactivateContext(uint64_t participantContextId,
                                const std::wstring& blockName = kCoherenceModeBlockName);

  // The same walks over a block whose mutex the caller holds (a registering manager).
  static void ActivateContextIn(CoherenceModeSharedState& state, uint64_t participantContextId);
  static void DeactivateContextIn(CoherenceModeSharedState& state, uint64_t participantContextId);

  // Opens the existing block and runs the function on it under the mutex, when valid; false
  // when it did not run. Nothing stays open afterwards.
  static bool AccessSharedMemory(const std::function<void(CoherenceModeSharedState&)>& function,
                                 const std::wstring& blockName = kCoherenceModeBlockName);

  // Opens the slot's two events and signals one of them, or clears the slot when its owner has
  // gone. Called with the block's mutex held.
  static void ExecuteOperation(CoherenceModeInstance& instance, CoherenceOperation operation);

  // Whether a registration is alive: its name ends within the slot and both events open.
  static bool HasLiveEvents(const CoherenceModeInstance& instance);

  // "<name>_Activate" and "<name>_Deactivate".
  static std::wstring ActivateEventName(const std::wstring& name);
  static std::wstring DeactivateEventName(const std::wstring& name);
  // The slot's name, read no further than the slot; empty when unterminated.
  static std::wstring NameOf(const CoherenceModeInstance& instance);
  // Copies the name into the slot (cut to fit, always terminated).
  static void SetName(CoherenceModeInstance& instance, const std::wstring& name);

  // The last error of a failed open, sorted.
  static EventState ClassifyOpenFailure(DWORD error);
};
