// One nine-byte command: the code in byte 0, data bytes 1 to 8, zero unless set. Numbers are
// written big-endian. Writes outside the nine bytes are ignored, so no encoder can overrun.
//
// OS-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/command/CommandCodes.h"

namespace kvxusb {

class CommandPayload {
 public:
  using Bytes = std::array<uint8_t, kCommandSize>;

  explicit CommandPayload(KVXUSB_CMD code) { m_bytes[0] = code; }
  // A command from received bytes (an answer sent back changed, a caller's buffer): the first
  // nine bytes, zero-filled when fewer are given; nothing is read past `length`.
  static CommandPayload FromBytes(const uint8_t* data, size_t length);

  CommandPayload& SetByte(size_t index, uint8_t value);
  // Bytes index and index + 1, high byte first.
  CommandPayload& SetWord(size_t index, uint16_t value);
  // Bytes index to index + 3, high byte first.
  CommandPayload& SetLong(size_t index, uint32_t value);

  uint8_t Code() const { return m_bytes[0]; }
  uint8_t operator[](size_t index) const { return index < kCommandSize ? m_bytes[index] : 0; }
  const uint8_t* Data() const { return m_bytes.data(); }
  static constexpr size_t Size() { return kCommandSize; }
  const Bytes& AllBytes() const { return m_bytes; }

  bool operator==(const CommandPayload& other) const { return m_bytes == other.m_bytes; }
  bool operator!=(const CommandPayload& other) const { return !(*this == other); }

 private:
  CommandPayload() = default;

  Bytes m_bytes{};
};

}  // namespace kvxusb
