// Which bytes of a firmware image an upgrade sends. Combined images hold several parts, each
// preceded by a little-endian u16 length at offset 211 from the part's start; the device's
// type and advanced flags choose the parts:
//   kind 11 ("TLD"): o1 = u16 at 211, o2 = o1 + u16 at o1 + 211, o3 = o2 + u16 at o2 + 211,
//     len3 = u16 at o3 + 211. Advanced-flags bit 0 clear: type 9 sends o1..o3-1, type 10
//     o3..end. Bit 0 set: type 9 sends 0..o2-1, type 10 0..o1-1 followed by o3..o3+len3-1.
//   kind 12 ("TLN"): s = u16 at 211. Advanced-flags bit 1 set: 0..s-1, clear: s..end.
//   any other kind: the whole image.
// The image comes from the remote side: every u16 read and every range must lie inside the
// image and be non-empty, else the image does not fit (nothing is produced).
//
// OS-free (the fuzz target runs it over any input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvxusb {

struct ByteRange {
  size_t offset = 0;
  size_t length = 0;
  bool operator==(const ByteRange& other) const {
    return offset == other.offset && length == other.length;
  }
};

// Advanced-flags bits that choose the parts.
inline constexpr uint32_t kAdvancedFlagBit0 = 0x01;
inline constexpr uint32_t kAdvancedFlagBit1 = 0x02;

// The ranges to send, in order; nothing when the image does not fit.
std::optional<std::vector<ByteRange>> FirmwareSlices(const uint8_t* image, size_t size,
                                                     uint32_t kind, uint32_t deviceType,
                                                     uint32_t advancedFlags);
// The bytes of those ranges, one after the other; nothing when the image does not fit.
std::optional<std::vector<uint8_t>> SliceFirmwareImage(const uint8_t* image, size_t size,
                                                       uint32_t kind, uint32_t deviceType,
                                                       uint32_t advancedFlags);

}  // namespace kvxusb
