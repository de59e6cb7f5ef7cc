/*
 * Checks and decodes the ID3v2 headers. The tag size holds seven bits per byte, so a set top bit
 * makes the tag invalid.
 */
#include <cstring>

#include "FileInfoLib/ID3FrameHeader.h"
#include "FileInfoLib/ID3TagHeader.h"

bool ID3TagHeader::IsValid() const {
  if (std::memcmp(Id, "ID3", sizeof(Id)) != 0 || MajorVersion == 255) return false;
  for (uint8_t sizeByte : SizeBytes) {
    if (sizeByte & 0x80) return false;
  }
  return true;
}

uint32_t ID3TagHeader::GetSize() const {
  uint32_t size = 0;
  // Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257.
  for (uint8_t sizeByte : SizeBytes) size = (size << 7) | (sizeByte & 0x7Fu);
  return size;
}

bool ID3FrameHeader::HasId(const char* id) const { return std::memcmp(Id, id, sizeof(Id)) == 0; }
