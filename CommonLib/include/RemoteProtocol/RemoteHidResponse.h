// A response of the remote protocol: {u16 method id echoed, u32 result, the content}. The
// content has a fixed size per method; methods without result data send the 6-byte head only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace RemoteProtocol {

// The bytes of {id, result, content}; content may be null when contentSize is 0.
inline std::vector<uint8_t> BuildResponse(uint16_t methodId, uint32_t result,
                                          const void* content, size_t contentSize) {
  std::vector<uint8_t> buffer;
  buffer.reserve(kMessageHeadSize + contentSize);
  AppendWire(buffer, methodId);
  AppendWire(buffer, result);
  AppendBytes(buffer, content, contentSize);
  return buffer;
}

// Reads the head of a response; false when fewer than 6 bytes.
inline bool ReadResponseHead(const uint8_t* data, size_t size, uint16_t& methodId,
                             uint32_t& result) {
  if (data == nullptr || size < kMessageHeadSize) return false;
  methodId = ReadWire<uint16_t>(data);
  result = ReadWire<uint32_t>(data + 2);
  return true;
}

template <typename Content = void>
struct RemoteHidResponse {
  static_assert(std::is_trivially_copyable<Content>::value, "response content is plain data");

  uint16_t methodId = 0;
  uint32_t result = 0;
  Content content{};

  static constexpr uint32_t GetBufferSize() {
    return kMessageHeadSize + static_cast<uint32_t>(sizeof(Content));
  }

  std::vector<uint8_t> Encode() const {
    return BuildResponse(methodId, result, &content, sizeof(Content));
  }

  // Reads a response of exactly GetBufferSize() bytes or more (extra bytes ignored).
  static bool Decode(const uint8_t* data, size_t size, RemoteHidResponse& out) {
    if (size < GetBufferSize() || !ReadResponseHead(data, size, out.methodId, out.result)) {
      return false;
    }
    out.content = ReadWire<Content>(data + kMessageHeadSize);
    return true;
  }
};

template <>
struct RemoteHidResponse<void> {
  uint16_t methodId = 0;
  uint32_t result = 0;

  static constexpr uint32_t GetBufferSize() { return kMessageHeadSize; }

  std::vector<uint8_t> Encode() const { return BuildResponse(methodId, result, nullptr, 0); }

  static bool Decode(const uint8_t* data, size_t size, RemoteHidResponse& out) {
    return ReadResponseHead(data, size, out.methodId, out.result);
  }
};

}  // namespace RemoteProtocol
