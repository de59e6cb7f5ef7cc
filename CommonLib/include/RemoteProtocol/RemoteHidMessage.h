// A request of the remote protocol: {u16 method id, u32 hidDevIdOrIndex, the arguments packed
// in declaration order}. The arguments are plain records and integers; the request is
// 6 + the sum of their sizes bytes long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace RemoteProtocol {

template <typename... Args>
struct RemoteHidMessage {
  static_assert((std::is_trivially_copyable<Args>::value && ...),
                "request arguments are plain data");

  uint16_t methodId = 0;
  uint32_t hidDevIdOrIndex = 0;
  std::tuple<Args...> arguments{};

  static constexpr uint32_t kArgumentsSize = static_cast<uint32_t>((sizeof(Args) + ... + 0));
  static constexpr uint32_t GetBufferSize() { return kMessageHeadSize + kArgumentsSize; }

  template <size_t I>
  const auto& Get() const { return std::get<I>(arguments); }
  template <size_t I>
  auto& Get() { return std::get<I>(arguments); }

  // Reads a request of at least GetBufferSize() bytes; bytes beyond it are ignored. Returns
  // false, leaving `out` untouched, when fewer bytes are present.
  static bool Decode(const uint8_t* data, size_t size, RemoteHidMessage& out) {
    if (data == nullptr || size < GetBufferSize()) return false;
    DecodeFull(data, out);
    return true;
  }

  // Reads a request whose last record may arrive shorter or longer than its current size:
  // at most GetBufferSize() bytes are taken, missing bytes read as zero. The 6-byte head must
  // be present.
  static bool DecodeZeroFilled(const uint8_t* data, size_t size, RemoteHidMessage& out) {
    if (data == nullptr || size < kMessageHeadSize) return false;
    std::vector<uint8_t> full(GetBufferSize(), 0);
    std::memcpy(full.data(), data, size < full.size() ? size : full.size());
    DecodeFull(full.data(), out);
    return true;
  }

  std::vector<uint8_t> Encode() const {
    std::vector<uint8_t> buffer;
    buffer.reserve(GetBufferSize());
    AppendWire(buffer, methodId);
    AppendWire(buffer, hidDevIdOrIndex);
    std::apply([&buffer](const Args&... values) { (AppendWire(buffer, values), ...); },
               arguments);
    return buffer;
  }

 private:
  static void DecodeFull(const uint8_t* data, RemoteHidMessage& out) {
    out.methodId = ReadWire<uint16_t>(data);
    out.hidDevIdOrIndex = ReadWire<uint32_t>(data + 2);
    size_t offset = kMessageHeadSize;
    std::apply(
        [&](Args&... values) {
          ((std::memcpy(&values, data + offset, sizeof(Args)), offset += sizeof(Args)), ...);
        },
        out.arguments);
  }
};

}  // namespace RemoteProtocol
