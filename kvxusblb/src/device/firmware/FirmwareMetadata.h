// What a firmware image in memory is: the device kind it is built for and the versions it
// carries, found from tags and fixed positions inside the image. Nothing else of the image is
// interpreted. The image comes from the remote side: every field is read only when it lies
// inside the image, and a rule whose fields do not all lie inside does not match.
//
// OS-free (the fuzz target runs it over any input).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvxusblb/HidManagerBase.h"

#pragma pack(push, 1)
// All fields 0 unless a rule sets them.
struct FirmwareMetadataRecord {
  uint16_t wFirmwareMajor;
  uint16_t wFirmwareMinor;
  uint32_t dwImageKind;        // the device type code of the devices the image is for
  uint16_t wRecorderTrailer;   // recorder images: a value from the image trailer
  uint16_t wSecondPartMajor;
  uint16_t wSecondPartMinor;
  uint16_t wThirdPartMajor;
  uint16_t wThirdPartMinor;
  uint16_t wFurtherPartMajor;
  uint16_t wFurtherPartMinor;
  uint16_t wFurtherValue1;
  uint16_t wFurtherValue2;
};
#pragma pack(pop)
static_assert(sizeof(FirmwareMetadataRecord) == 26, "the metadata record is 26 bytes");

// Image kinds the rules give (device type codes).
namespace firmware_kind {
inline constexpr uint32_t kRecorder = 1;
inline constexpr uint32_t kWirelessBase = 4;
inline constexpr uint32_t kTessaline3 = 5;
inline constexpr uint32_t kTessaline3Premium = 6;
inline constexpr uint32_t kPremiumTouch = 8;
inline constexpr uint32_t kPremiumWireless = 9;
inline constexpr uint32_t kRv = 10;
inline constexpr uint32_t kCombined = 11;  // "TLD": three parts, each with its own length
inline constexpr uint32_t kTwoPart = 12;   // "TLN": two parts split at a stored offset
inline constexpr uint32_t kMultimedia = 13;
inline constexpr uint32_t kDuoUsb = 16;
inline constexpr uint32_t kDolvane = 32;
}  // namespace firmware_kind

class FirmwareMetadata {
 public:
  // Clears the record; 0 with the record filled by the first rule that matches, else 22.
  static HidManagerError GetFirmwareMetadata(const uint8_t* image, size_t size,
                                             FirmwareMetadataRecord* record);
};
