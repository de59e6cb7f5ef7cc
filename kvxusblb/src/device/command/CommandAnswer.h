// The first nine bytes of an answer (an input report without its report id), taken from a
// received buffer of any length. An answer shorter than nine bytes is not an answer at all:
// `From` gives nothing, so no decoder ever reads past what was received.
//
// OS-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/command/CommandCodes.h"

namespace kvxusb {

class CommandAnswer {
 public:
  static std::optional<CommandAnswer> From(const uint8_t* data, size_t length);

  uint8_t Code() const { return m_bytes[0]; }
  uint8_t Byte(size_t index) const { return index < kCommandSize ? m_bytes[index] : 0; }
  // (byte index << 8) | byte index + 1.
  uint16_t Word(size_t index) const {
    return static_cast<uint16_t>((Byte(index) << 8) | Byte(index + 1));
  }
  bool Bit(size_t index, unsigned bit) const { return ((Byte(index) >> bit) & 1u) != 0; }
  // The device's "yes" of the upgrade, acknowledgement and checksum answers.
  bool Confirms() const { return Byte(8) == 1; }
  const std::array<uint8_t, kCommandSize>& Bytes() const { return m_bytes; }

 private:
  CommandAnswer() = default;

  std::array<uint8_t, kCommandSize> m_bytes{};
};

}  // namespace kvxusb
