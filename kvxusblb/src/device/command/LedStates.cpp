#include "device/command/LedStates.h"

#include "device/command/CommandRequests.h"

namespace kvxusb {

namespace {

constexpr uint32_t kLedCount = 6;
constexpr uint32_t kFieldsPerByte = 4;
// Field position of LEDs 1..6.
constexpr uint32_t kPositionTable[kLedCount] = {2, 0, 2, 3, 2, 1};

}  // namespace

bool LedStates::Locate(uint32_t led, uint32_t offset, size_t* byteIndex, uint32_t* position) {
  if (led < 1 || led > kLedCount) return false;
  *byteIndex = led <= 2 ? 0 : (led == 3 ? 1 : 2);
  // Only LEDs 1 to 3 move with the offset.
  const uint64_t place = kPositionTable[led - 1] + (led < 4 ? static_cast<uint64_t>(offset) : 0);
  if (place >= kFieldsPerByte) return false;
  *position = static_cast<uint32_t>(place);
  return true;
}

LedStates::Update LedStates::Apply(uint32_t led, uint32_t offset, uint32_t state) {
  if (state == kClearAll) {
    m_bytes = {};
    return Update::Send;
  }
  if (state > kHighestFieldState) return Update::Refused;
  size_t byteIndex = 0;
  uint32_t position = 0;
  if (Locate(led, offset, &byteIndex, &position)) {
    const unsigned shift = 2 * position;
    const unsigned cleared = m_bytes[byteIndex] & ~(3u << shift);
    m_bytes[byteIndex] = static_cast<uint8_t>(cleared | (state << shift));
  }
  return Update::Send;
}

CommandPayload LedStates::Command() const {
  return requests::SetLed(m_bytes[0], m_bytes[1], m_bytes[2]);
}

}  // namespace kvxusb
