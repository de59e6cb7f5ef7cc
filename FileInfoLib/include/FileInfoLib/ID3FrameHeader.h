// The 10-byte head of an ID3v2.3 frame: id, big-endian content size, flags.
#pragma once

#include <cstdint>

struct ID3FrameHeader {
  char Id[4];
  uint8_t SizeBytes[4];
  uint8_t Flags[2];

  uint32_t GetSize() const {
    return (static_cast<uint32_t>(SizeBytes[0]) << 24) |
           (static_cast<uint32_t>(SizeBytes[1]) << 16) |
           (static_cast<uint32_t>(SizeBytes[2]) << 8) | static_cast<uint32_t>(SizeBytes[3]);
  }
  bool HasId(const char* id) const;
  // Frame ids are upper-case letters and digits; a zero byte starts the tag's padding.
  bool IsPadding() const { return Id[0] == '\0'; }
};
static_assert(sizeof(ID3FrameHeader) == 10, "an ID3v2 frame header is 10 bytes");
