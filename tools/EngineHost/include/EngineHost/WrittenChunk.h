// One chunk the plug-in wrote through the engine's output buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace enginehost {

struct WrittenChunk {
  uint16_t reservedSize = 0;  // what OutBufReserve asked for
  uint16_t channel = 0;       // AppendVdHeader's channel
  uint16_t headerSize = 0;    // AppendVdHeader's size
  std::vector<uint8_t> data;  // the bytes appended between the header and OutBufWrite
};

}  // namespace enginehost
