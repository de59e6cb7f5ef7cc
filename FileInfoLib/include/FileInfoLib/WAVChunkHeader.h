// The 8-byte head of a RIFF chunk: id and the little-endian size of the content that follows.
#pragma once

#include <cstdint>

struct WAVChunkHeader {
  char Id[4];
  uint8_t SizeBytes[4];

  uint32_t GetSize() const {
    return static_cast<uint32_t>(SizeBytes[0]) | (static_cast<uint32_t>(SizeBytes[1]) << 8) |
           (static_cast<uint32_t>(SizeBytes[2]) << 16) |
           (static_cast<uint32_t>(SizeBytes[3]) << 24);
  }
  // Compares the id with four characters; logs the expected id.
  bool HasId(const char* id) const;
};
static_assert(sizeof(WAVChunkHeader) == 8, "a chunk header is 8 bytes");
