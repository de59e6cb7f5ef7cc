// The three LED state bytes a command-protocol device keeps for its six LEDs, two bits per LED:
// LEDs 1 and 2 in byte 6 of the LED command, LED 3 in byte 7, LEDs 4 to 6 in byte 8. Each LED's
// field sits at its place in the position table (LEDs 1 to 3 shifted by the caller's offset).
//
// States 0 to 3 fit the field. State 101 clears every LED. Any other state would spill into
// the neighbouring LED's bits, so it is refused and nothing is sent.
//
// OS-free.
#pragma once

#include <array>
#include <cstdint>

#include "device/command/CommandPayload.h"

namespace kvxusb {

class LedStates {
 public:
  static constexpr uint32_t kClearAll = 101;
  static constexpr uint32_t kHighestFieldState = 3;

  enum class Update {
    Send,     // the stored bytes (changed or not) go to the device
    Refused,  // nothing changes, nothing is sent
  };

  // Sets one LED's field (an LED outside 1..6, or a field outside its byte, changes nothing).
  Update Apply(uint32_t led, uint32_t offset, uint32_t state);
  // The LED command with the stored bytes.
  CommandPayload Command() const;
  const std::array<uint8_t, 3>& Bytes() const { return m_bytes; }

 private:
  // The byte (0: command byte 6, 1: byte 7, 2: byte 8) and field position of an LED.
  static bool Locate(uint32_t led, uint32_t offset, size_t* byteIndex, uint32_t* position);

  std::array<uint8_t, 3> m_bytes{};
};

}  // namespace kvxusb
