#include "device/firmware/FirmwareSlicer.h"

#include "device/firmware/FirmwareImage.h"
#include "device/firmware/FirmwareMetadata.h"

namespace kvxusb {

namespace {

using Ranges = std::vector<ByteRange>;

constexpr size_t kPartTable = 211;
constexpr uint32_t kAirDevice = 9;
constexpr uint32_t kTypeTenDevice = 10;

// From `begin` up to (not including) `end`.
ByteRange Span(size_t begin, size_t end) { return ByteRange{begin, end > begin ? end - begin : 0}; }

std::optional<Ranges> Checked(const FirmwareImage& image, Ranges ranges) {
  if (!image.AllReadsInside() || ranges.empty()) return std::nullopt;
  for (const auto& range : ranges) {
    if (range.length == 0 || !image.Holds(range.offset, range.length)) return std::nullopt;
  }
  return ranges;
}

std::optional<Ranges> CombinedSlices(const FirmwareImage& image, uint32_t deviceType,
                                     uint32_t advancedFlags) {
  const size_t o1 = image.WordLE(kPartTable);
  const size_t o2 = o1 + image.WordLE(o1 + kPartTable);
  const size_t o3 = o2 + image.WordLE(o2 + kPartTable);
  const size_t len3 = image.WordLE(o3 + kPartTable);
  const bool bridge = (advancedFlags & kAdvancedFlagBit0) != 0;
  if (deviceType == kAirDevice) {
    return Checked(image, {bridge ? Span(0, o2) : Span(o1, o3)});
  }
  if (deviceType == kTypeTenDevice) {
    if (bridge) return Checked(image, {Span(0, o1), ByteRange{o3, len3}});
    return Checked(image, {Span(o3, image.Size())});
  }
  return std::nullopt;
}

std::optional<Ranges> TwoPartSlices(const FirmwareImage& image, uint32_t advancedFlags) {
  const size_t s = image.WordLE(kPartTable);
  const bool firstPart = (advancedFlags & kAdvancedFlagBit1) != 0;
  return Checked(image, {firstPart ? Span(0, s) : Span(s, image.Size())});
}

}  // namespace

std::optional<std::vector<ByteRange>> FirmwareSlices(const uint8_t* image, size_t size,
                                                     uint32_t kind, uint32_t deviceType,
                                                     uint32_t advancedFlags) {
  const FirmwareImage bounded(image, size);
  switch (kind) {
    case firmware_kind::kCombined:
      return CombinedSlices(bounded, deviceType, advancedFlags);
    case firmware_kind::kTwoPart:
      return TwoPartSlices(bounded, advancedFlags);
    default:
      return Checked(bounded, {Span(0, bounded.Size())});
  }
}

std::optional<std::vector<uint8_t>> SliceFirmwareImage(const uint8_t* image, size_t size,
                                                       uint32_t kind, uint32_t deviceType,
                                                       uint32_t advancedFlags) {
  const auto ranges = FirmwareSlices(image, size, kind, deviceType, advancedFlags);
  if (!ranges) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (const auto& range : *ranges) {
    bytes.insert(bytes.end(), image + range.offset, image + range.offset + range.length);
  }
  return bytes;
}

}  // namespace kvxusb
