// A response whose content has any length: {u16 method id, u32 result, raw bytes}. It always
// travels in a container, whose inner size tells the receiver how many bytes follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RemoteProtocol/RemoteHidResponse.h"

namespace RemoteProtocol {

struct RemoteRawMessage {
  uint16_t methodId = 0;
  uint32_t result = 0;
  std::vector<uint8_t> content;

  size_t GetBufferSize() const { return kMessageHeadSize + content.size(); }

  std::vector<uint8_t> Encode() const {
    return BuildResponse(methodId, result, content.data(), content.size());
  }

  // Takes every byte after the head as content.
  static bool Decode(const uint8_t* data, size_t size, RemoteRawMessage& out) {
    if (!ReadResponseHead(data, size, out.methodId, out.result)) return false;
    out.content.assign(data + kMessageHeadSize, data + size);
    return true;
  }
};

}  // namespace RemoteProtocol
