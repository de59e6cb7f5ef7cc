#include "families/handmicrophones/Tessaline3Upgrade.h"

#include <utility>

#include "device/firmware/FirmwareMetadata.h"
#include "device/firmware/FirmwareSlicer.h"

namespace kvxusb {

namespace {

bool IsTessaline3Line(uint32_t type) { return type == 5 || type == 6; }
bool IsWirelessLine(uint32_t type) { return type == 9 || type == 10; }

bool RefusesOwnKind(uint32_t type, uint32_t advancedFlags) {
  return (IsTessaline3Line(type) && (advancedFlags & kAdvancedFlagBit1) != 0) ||
         (IsWirelessLine(type) && (advancedFlags & kAdvancedFlagBit0) != 0);
}

}  // namespace

std::optional<uint32_t> UpgradeStartKind(uint32_t imageKind, uint32_t deviceType,
                                         uint32_t advancedFlags) {
  if (imageKind == deviceType) {
    if (RefusesOwnKind(deviceType, advancedFlags)) return std::nullopt;
    return imageKind;
  }
  if (imageKind == firmware_kind::kTessaline3Premium && deviceType == 5 &&
      (advancedFlags & kAdvancedFlagBit1) == 0) {
    return imageKind;
  }
  if (imageKind == firmware_kind::kCombined && IsWirelessLine(deviceType)) return imageKind;
  if (imageKind == firmware_kind::kTwoPart && IsTessaline3Line(deviceType)) return imageKind;
  return std::nullopt;
}

UpgradeBytes SelectUpgradeBytes(const uint8_t* image, size_t size, uint32_t deviceType,
                                uint32_t advancedFlags) {
  UpgradeBytes result;
  FirmwareMetadataRecord metadata;
  if (FirmwareMetadata::GetFirmwareMetadata(image, size, &metadata) != ERR_NONE) return result;
  const auto kind = UpgradeStartKind(metadata.dwImageKind, deviceType, advancedFlags);
  if (!kind) return result;
  auto bytes = SliceFirmwareImage(image, size, *kind, deviceType, advancedFlags);
  if (!bytes) return result;
  result.status = ERR_NONE;
  result.bytes = std::move(*bytes);
  return result;
}

}  // namespace kvxusb
