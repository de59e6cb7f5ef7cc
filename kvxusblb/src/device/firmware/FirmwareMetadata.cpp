#include "device/firmware/FirmwareMetadata.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "device/firmware/FirmwareImage.h"

using kvxusb::FirmwareImage;
namespace kind = firmware_kind;

namespace {

// Byte offsets of the rules' tags and fields.
constexpr size_t kTaggedHeader = 192;       // "TLP", "DVP", "TLAP", "RV", "TLD", "TLN"
constexpr size_t kTaggedMajor = 204;
constexpr size_t kTaggedMinor = 206;
constexpr size_t kPartTable = 211;          // little-endian part lengths
constexpr size_t kRecorderMinimumSize = 1831486;
constexpr size_t kRecorderVersion = 1831476;
constexpr size_t kRecorderTrailer = 1831478;
constexpr size_t kRecorderMarker = 1831483;

// One rule: fills `record` from the image and says whether it matched. Fields are read with
// bounds; the caller drops the record when a read lay outside.
using Rule = bool (*)(const FirmwareImage& image, FirmwareMetadataRecord& record);

// Versions the recorder writes as two hexadecimal digits meant to be read as decimal ones:
// 0x12 is 12. The digits are read up to the first that is not a decimal digit.
uint16_t HexDigitsAsDecimal(uint8_t value) {
  const unsigned high = value >> 4, low = value & 0x0F;
  if (high > 9) return 0;
  if (high == 0) return low > 9 ? 0 : static_cast<uint16_t>(low);
  return low > 9 ? static_cast<uint16_t>(high) : static_cast<uint16_t>(high * 10 + low);
}

void SetTaggedVersion(const FirmwareImage& image, FirmwareMetadataRecord& record, uint32_t k) {
  record.dwImageKind = k;
  record.wFirmwareMajor = image.Byte(kTaggedMajor);
  record.wFirmwareMinor = image.WordBE(kTaggedMinor);
}

bool WirelessBase(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() <= 4 || !image.HasTag(0, "TLAB")) return false;
  record.dwImageKind = kind::kWirelessBase;
  record.wFirmwareMajor = image.Byte(192582);
  record.wFirmwareMinor = image.WordBE(192584);
  return true;
}

bool Tessaline3(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() <= 71 || !image.HasTag(68, "TL3")) return false;
  record.wFirmwareMajor = image.Byte(80);
  record.wFirmwareMinor = image.WordBE(82);
  const uint32_t version = (record.wFirmwareMajor << 8) | (record.wFirmwareMinor & 0xFF);
  record.dwImageKind = version < 346 ? kind::kTessaline3 : kind::kTessaline3Premium;
  return true;
}

bool ThreeLetterTagged(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() <= 195) return false;
  if (image.HasTag(kTaggedHeader, "TLP")) {
    SetTaggedVersion(image, record, kind::kPremiumTouch);
  } else if (image.HasTag(kTaggedHeader, "DVP")) {
    SetTaggedVersion(image, record, kind::kDolvane);
  } else {
    return false;
  }
  return true;
}

bool PremiumWireless(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() < 197 || !image.HasTag(kTaggedHeader, "TLAP")) return false;
  SetTaggedVersion(image, record, kind::kPremiumWireless);
  return true;
}

bool Rv(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() < 195 || !image.HasTag(kTaggedHeader, "RV")) return false;
  SetTaggedVersion(image, record, kind::kRv);
  return true;
}

bool Combined(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() <= 195 || !image.HasTag(kTaggedHeader, "TLD")) return false;
  SetTaggedVersion(image, record, kind::kCombined);
  const size_t p = image.WordLE(kPartTable);
  const size_t q = image.WordLE(p + kPartTable) + p;
  const size_t n = image.WordLE(q + kPartTable);
  record.wSecondPartMajor = image.Byte(p + kTaggedMajor);
  record.wSecondPartMinor = image.WordBE(p + kTaggedMinor);
  record.wThirdPartMajor = image.Byte(q + kTaggedMajor + n);
  record.wThirdPartMinor = image.WordBE(q + kTaggedMinor + n);
  return true;
}

bool TwoPart(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() <= 195 || !image.HasTag(kTaggedHeader, "TLN")) return false;
  SetTaggedVersion(image, record, kind::kTwoPart);
  const size_t p = image.WordLE(kPartTable);
  record.wFurtherPartMajor = image.Byte(p + 80);
  record.wFurtherPartMinor = image.WordBE(p + 82);
  return true;
}

bool Recorder(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (image.Size() < kRecorderMinimumSize || image.Byte(kRecorderMarker) != 0 ||
      image.Byte(kRecorderMarker + 1) != 0xFF) {
    return false;
  }
  record.dwImageKind = kind::kRecorder;
  record.wFirmwareMajor = HexDigitsAsDecimal(image.Byte(kRecorderVersion));
  record.wFirmwareMinor = HexDigitsAsDecimal(image.Byte(kRecorderVersion + 1));
  record.wRecorderTrailer = image.WordBE(kRecorderTrailer);
  return true;
}

bool DuoUsb(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (!image.HasTag(0, "TLDUOUSB")) return false;
  record.dwImageKind = kind::kDuoUsb;
  record.wFirmwareMajor = image.Byte(14);
  record.wFirmwareMinor = image.Byte(15);
  return true;
}

bool Multimedia(const FirmwareImage& image, FirmwareMetadataRecord& record) {
  if (!image.HasTag(0, "TLMM")) return false;
  record.dwImageKind = kind::kMultimedia;
  record.wFirmwareMajor = image.Byte(10);
  record.wFirmwareMinor = image.Byte(9);
  const size_t r = ((static_cast<size_t>(image.Byte(21)) << 16) | (image.Byte(20) << 8) |
                    image.Byte(19)) + 74;
  record.wFurtherValue1 = image.Byte(r);
  record.wFurtherValue2 = image.Byte(r - 1);
  return true;
}

// Images of four bytes or fewer are refused before the rules that need no size.
constexpr Rule kSizedRules[] = {WirelessBase, Tessaline3, ThreeLetterTagged, PremiumWireless,
                                Rv,           Combined,   TwoPart,           Recorder};
constexpr Rule kUnsizedRules[] = {DuoUsb, Multimedia};
constexpr size_t kSmallestUnsizedImage = 5;

bool Matches(Rule rule, const uint8_t* data, size_t size, FirmwareMetadataRecord* record) {
  const FirmwareImage image(data, size);
  FirmwareMetadataRecord found = {};
  if (!rule(image, found) || !image.AllReadsInside()) return false;
  *record = found;
  return true;
}

}  // namespace

HidManagerError FirmwareMetadata::GetFirmwareMetadata(const uint8_t* image, size_t size,
                                                      FirmwareMetadataRecord* record) {
  KVX_TRACE("FirmwareMetadata::GetFirmwareMetadata()");
  if (record == nullptr) return ERR_INVALID_PARAMETER;
  std::memset(record, 0, sizeof(*record));
  if (image == nullptr) return ERR_INVALID_PARAMETER;
  for (const Rule rule : kSizedRules) {
    if (Matches(rule, image, size, record)) return ERR_NONE;
  }
  if (size < kSmallestUnsizedImage) return ERR_INVALID_PARAMETER;
  for (const Rule rule : kUnsizedRules) {
    if (Matches(rule, image, size, record)) return ERR_NONE;
  }
  return ERR_INVALID_PARAMETER;
}
