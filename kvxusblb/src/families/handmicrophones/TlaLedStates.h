// The wireless microphone's two LED state bytes, two bits per LED field: LEDs 2 and 3 in byte
// 1 at bit pair (base + kind), LEDs 4, 5 and 6 in byte 2 at their base pair. LED 1 has no
// field: setting it sends the bytes unchanged.
//
// State 101 clears both bytes. States 0 to 3 fit a field; any other state, or a pair outside
// its byte (LED 3 with kind 2), would spill into a neighbour's bits or off the byte, so it is
// refused and nothing is sent.
//
// OS-free.
#pragma once

#include <cstdint>

#include "families/handmicrophones/TlaFrames.h"

namespace kvxusb::tla {

class TlaLedStates {
 public:
  static constexpr uint32_t kClearAll = 101;

  enum class Update { Send, Refused };

  Update Apply(uint32_t led, uint32_t kind, uint32_t state);
  Frame Command() const { return LedRequest(m_byte1, m_byte2); }
  uint8_t Byte1() const { return m_byte1; }
  uint8_t Byte2() const { return m_byte2; }

 private:
  uint8_t m_byte1 = 0;
  uint8_t m_byte2 = 0;
};

}  // namespace kvxusb::tla
