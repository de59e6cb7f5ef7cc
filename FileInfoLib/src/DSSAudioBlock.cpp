#include "FileInfoLib/DSSAudioBlock.h"

#include <utility>

#include "CommonLib/Log.h"

void DSSAudioBlock::SwapBytes() {
  KVX_TRACE("DSSAudioBlock::SwapBytes");
  std::swap(Bytes[0], Bytes[1]);
  std::swap(Bytes[2], Bytes[3]);
  std::swap(Bytes[4], Bytes[5]);
}

// After the swap, byte 5 is the stored b4, byte 3 the stored b2, byte 4 the stored b5, byte 0
// the stored b1, byte 1 the stored b0 and byte 2 the stored b3.
uint8_t DSSAudioBlock::GetCompressionMode() const { return Bytes[5]; }

uint8_t DSSAudioBlock::GetNumberOfFrames() const {
  uint8_t frames = Bytes[3];
  return (frames == 0 || frames == 255) ? Bytes[4] : frames;
}

uint32_t DSSAudioBlock::GetFramePointer() const {
  uint32_t pointer = 16u * Bytes[0] + (Bytes[1] >> 4);
  if (pointer == 0) pointer = 16u * (16u * (Bytes[1] & 0x0Fu) + Bytes[2]);
  return pointer;
}
