// One 512-byte audio block of a DSS or DS2 file. Its first six bytes hold three 16-bit words
// stored with their two bytes swapped; SwapBytes puts them in reading order.
#pragma once

#include <cstddef>
#include <cstdint>

struct DSSAudioBlock {
  static constexpr size_t Size = 512;
  static constexpr uint8_t MaxCompressionMode = 6;
  static constexpr uint8_t MinNumberOfFrames = 1;
  static constexpr uint8_t MaxNumberOfFrames = 13;
  static constexpr uint32_t FramePointerLimit = 553;

  uint8_t Bytes[Size];

  // Exchanges bytes 0 and 1, 2 and 3, 4 and 5.
  void SwapBytes();

  // These read the block after SwapBytes.
  uint8_t GetCompressionMode() const;
  uint8_t GetNumberOfFrames() const;
  uint32_t GetFramePointer() const;
};
static_assert(sizeof(DSSAudioBlock) == 512, "an audio block is 512 bytes");
