// The wrapper of every message whose length is not fixed by its method id:
// {u16 400, u32 InnerMessageSize, the inner message}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace RemoteProtocol {

struct RemoteContainerMessage {
  static constexpr uint16_t kMethodId = ToWire(HidManagerRemoteMethodId::Container);

  // Wraps one request or response.
  static std::vector<uint8_t> Wrap(const uint8_t* inner, size_t innerSize) {
    std::vector<uint8_t> buffer;
    buffer.reserve(kMessageHeadSize + innerSize);
    AppendWire(buffer, kMethodId);
    AppendWire(buffer, static_cast<uint32_t>(innerSize));
    AppendBytes(buffer, inner, innerSize);
    return buffer;
  }
  static std::vector<uint8_t> Wrap(const std::vector<uint8_t>& inner) {
    return Wrap(inner.data(), inner.size());
  }

  // Whether the message starts with the container's method id.
  static bool IsContainer(const uint8_t* data, size_t size) {
    return data != nullptr && size >= sizeof(uint16_t) && ReadWire<uint16_t>(data) == kMethodId;
  }

  // Finds the inner message of a container of `size` bytes. Succeeds only when the whole
  // announced inner message is present (the sum is formed in 64 bits, so a huge announced
  // size cannot wrap around); bytes after the inner message are not part of it.
  static bool Unwrap(const uint8_t* data, size_t size, const uint8_t*& inner,
                     uint32_t& innerSize) {
    if (!IsContainer(data, size) || size < kMessageHeadSize) return false;
    uint32_t announced = ReadWire<uint32_t>(data + 2);
    if (static_cast<uint64_t>(announced) + kMessageHeadSize > static_cast<uint64_t>(size)) {
      return false;
    }
    inner = data + kMessageHeadSize;
    innerSize = announced;
    return true;
  }

  // The announced inner size of a container head (0 when the head is incomplete).
  static uint32_t AnnouncedInnerSize(const uint8_t* data, size_t size) {
    return (data != nullptr && size >= kMessageHeadSize) ? ReadWire<uint32_t>(data + 2) : 0;
  }
};

}  // namespace RemoteProtocol
