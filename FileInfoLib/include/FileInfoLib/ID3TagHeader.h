// The 10-byte head of an ID3v2 tag.
#pragma once

#include <cstdint>

struct ID3TagHeader {
  static constexpr uint8_t UnsynchronisationFlag = 0x80;
  static constexpr uint8_t ExtendedHeaderFlag = 0x40;
  static constexpr uint16_t HighestSupportedVersion = 0x0300;

  char Id[3];
  uint8_t MajorVersion;
  uint8_t Revision;
  uint8_t Flags;
  uint8_t SizeBytes[4];  // 7 bits per byte, most significant first

  // "ID3", a major version other than 255 and four size bytes with their top bit clear.
  bool IsValid() const;
  uint16_t GetVersion() const {
    return static_cast<uint16_t>(MajorVersion * 256 + Revision);
  }
  uint32_t GetSize() const;
};
static_assert(sizeof(ID3TagHeader) == 10, "an ID3v2 tag header is 10 bytes");
