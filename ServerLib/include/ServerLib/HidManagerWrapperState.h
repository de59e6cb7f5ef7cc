// The block that all HID-manager wrappers of a session share, in one or several processes: the
// last detection's source and mode and the detection telemetry. A cross-process format: packed,
// little-endian, 5693 bytes, every offset fixed below.
//
// OS-free. It lives in a SharedMemory named "QDLHidManagerWrapper" and is only touched under
// that block's mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ServerLib/HidManagerMode.h"
#include "ServerLib/SessionTypeDetectionTelemetry.h"

#pragma pack(push, 1)
struct HidManagerWrapperState {
  static constexpr wchar_t kBlockName[] = L"QDLHidManagerWrapper";
  static constexpr uint32_t kSize = 5693;

  enum class DetectionSource : uint32_t {
    None = 0,
    Initialization = 1,
    SessionConnected = 2,
    SessionDisconnected = 3,
  };

  // Marks the block as set up with no last detection; keeps the last mode and the telemetry.
  void Initialize();
  // Valid set and a size field of at least kSize: a block of another program or version is not.
  bool IsValid() const;
  // A new wrapper reuses any stored detection; a notification only one of its own source.
  bool CanReuseLastMode(DetectionSource source) const;

  DetectionSource LastSource() const { return static_cast<DetectionSource>(lastSource); }
  HidManagerMode LastMode() const { return static_cast<HidManagerMode>(lastMode); }
  void Record(DetectionSource source, HidManagerMode mode);

  uint8_t valid;
  uint32_t size;
  uint32_t lastSource;
  uint32_t lastMode;
  SessionTypeDetectionTelemetry telemetry;
};
#pragma pack(pop)

static_assert(offsetof(HidManagerWrapperState, valid) == 0, "shared layout");
static_assert(offsetof(HidManagerWrapperState, size) == 1, "shared layout");
static_assert(offsetof(HidManagerWrapperState, lastSource) == 5, "shared layout");
static_assert(offsetof(HidManagerWrapperState, lastMode) == 9, "shared layout");
static_assert(offsetof(HidManagerWrapperState, telemetry) == 13, "shared layout");
static_assert(sizeof(HidManagerWrapperState) == HidManagerWrapperState::kSize, "shared layout");
