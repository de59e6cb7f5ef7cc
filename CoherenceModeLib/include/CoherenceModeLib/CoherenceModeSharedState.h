// The machine-wide registry of focus-following HID managers: one block in named shared memory
// that every plug-in instance on the machine maps, so every process must agree on it byte for
// byte (packed, little-endian). Any process may write it: readers never trust a name to be
// terminated or the header to be valid.
//
// OS-free, so the walk decisions over it also build natively for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#pragma pack(push, 1)

// One registered manager: its braced GUID text (38 characters and a NUL) and the participant
// context (the plug-in's process id; 0 for a manager without one). All zero when free.
struct CoherenceModeInstance {
  static constexpr size_t kNameCapacity = 39;

  char16_t Name[kNameCapacity];
  uint64_t ParticipantContextId;

  bool IsInUse() const {
    if (ParticipantContextId != 0) return true;
    // Indexed: a packed array may not be bound to a reference.
    for (size_t i = 0; i < kNameCapacity; ++i) {
      if (Name[i] != 0) return true;
    }
    return false;
  }
  void Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  // The length of Name when it ends within the slot; none for an unterminated name.
  std::optional<size_t> NameLength() const {
    for (size_t i = 0; i < kNameCapacity; ++i) {
      if (Name[i] == 0) return i;
    }
    return std::nullopt;
  }
};

struct CoherenceModeSharedState {
  static constexpr uint32_t kSize = 8605;
  static constexpr size_t kSlotCount = 100;

  uint8_t valid;
  uint32_t size;
  CoherenceModeInstance slots[kSlotCount];

  bool IsValid() const { return valid != 0 && size >= kSize; }
  // A fresh block: valid, its size, every slot free.
  void Reset() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    valid = 1;
    size = kSize;
  }
};

#pragma pack(pop)

static_assert(sizeof(CoherenceModeInstance) == 86, "a slot is 86 bytes");
static_assert(offsetof(CoherenceModeInstance, Name) == 0, "Name at 0");
static_assert(offsetof(CoherenceModeInstance, ParticipantContextId) == 78, "context id at 78");
static_assert(sizeof(CoherenceModeSharedState) == CoherenceModeSharedState::kSize,
              "the block is 8605 bytes");
static_assert(offsetof(CoherenceModeSharedState, valid) == 0, "valid at 0");
static_assert(offsetof(CoherenceModeSharedState, size) == 1, "size at 1");
static_assert(offsetof(CoherenceModeSharedState, slots) == 5, "slots from 5");
