// Header #1: the header count, the self identifier and the header format live here.
#pragma once

#include "FileInfoLib/DSSHeaderBlock.h"

struct DSSHeader1 : DSSHeaderBlock {
  static constexpr size_t NumberOfHeadersOffset = 0;
  static constexpr size_t SelfIdentifierOffset = 1;
  static constexpr size_t SelfIdentifierLength = 3;
  static constexpr size_t HeaderFormatOffset = 8;

  // The maker's own header form, and the form written by other makers' devices.
  static constexpr uint32_t OwnHeaderFormat = 3;
  static constexpr uint32_t OlympusHeaderFormat = 2;

  // Number of 512-byte headers in front of the audio.
  uint8_t GetNumberOfHeaders() const { return U8At(NumberOfHeadersOffset); }
  const char* GetSelfIdentifier() const {
    return reinterpret_cast<const char*>(Bytes + SelfIdentifierOffset);
  }
  uint32_t GetHeaderFormat() const { return U32At(HeaderFormatOffset); }
};
static_assert(sizeof(DSSHeader1) == 512, "header #1 is 512 bytes");
