// One 512-byte dictation header, kept exactly as stored in the file, with little-endian
// accessors for the fields the library interprets.
#pragma once

#include <cstddef>
#include <cstdint>

struct DSSHeaderBlock {
  static constexpr size_t Size = 512;

  uint8_t Bytes[Size];

  uint8_t U8At(size_t offset) const { return Bytes[offset]; }
  uint16_t U16At(size_t offset) const {
    return static_cast<uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
  }
  uint32_t U32At(size_t offset) const {
    return static_cast<uint32_t>(Bytes[offset]) | (static_cast<uint32_t>(Bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(Bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(Bytes[offset + 3]) << 24);
  }
};
static_assert(sizeof(DSSHeaderBlock) == 512, "a dictation header is 512 bytes");
