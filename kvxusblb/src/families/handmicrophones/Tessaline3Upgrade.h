// Which image a third-generation microphone accepts and which of its bytes the upgrade sends.
//
// An image's kind (FirmwareMetadata) must suit the device's type and advanced flags:
//   - its own kind, except on types 5 and 6 with advanced-flags bit 1 set or types 9 and 10
//     with bit 0 set;
//   - kind 6 on a type-5 device with bit 1 clear;
//   - kind 11 (combined) on types 9 and 10; kind 12 (two-part) on types 5 and 6.
// Anything else, an image that has no known kind, or one whose parts do not fit it, gives
// ERR_IMAGE_MISMATCH and nothing to send.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

namespace kvxusb {

// The kind the upgrade starts with, or nothing when the device refuses the image.
std::optional<uint32_t> UpgradeStartKind(uint32_t imageKind, uint32_t deviceType,
                                         uint32_t advancedFlags);

struct UpgradeBytes {
  HidManagerError status = ERR_IMAGE_MISMATCH;
  // What the chunks carry, when status is 0; the upgrade-permission query announces this
  // size, not the image's.
  std::vector<uint8_t> bytes;
};

UpgradeBytes SelectUpgradeBytes(const uint8_t* image, size_t size, uint32_t deviceType,
                                uint32_t advancedFlags);

}  // namespace kvxusb
