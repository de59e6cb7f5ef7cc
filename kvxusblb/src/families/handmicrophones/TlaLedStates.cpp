#include "families/handmicrophones/TlaLedStates.h"

namespace kvxusb::tla {

namespace {

constexpr uint32_t kHighestFieldState = 3;
constexpr uint32_t kPairsPerByte = 4;

// The bit-pair base of LEDs 2..6; LEDs 2 and 3 live in byte 1, the others in byte 2.
bool Locate(uint32_t led, uint32_t kind, bool* inByte1, uint32_t* pair) {
  switch (led) {
    case 2: *inByte1 = true; *pair = 0 + kind; return true;
    case 3: *inByte1 = true; *pair = 2 + kind; return true;
    case 4: *inByte1 = false; *pair = 0; return true;
    case 5: *inByte1 = false; *pair = 1; return true;
    case 6: *inByte1 = false; *pair = 2; return true;
    default: return false;
  }
}

}  // namespace

TlaLedStates::Update TlaLedStates::Apply(uint32_t led, uint32_t kind, uint32_t state) {
  if (state == kClearAll) {
    m_byte1 = 0;
    m_byte2 = 0;
    return Update::Send;
  }
  if (state > kHighestFieldState) return Update::Refused;
  bool inByte1 = false;
  uint32_t pair = 0;
  if (!Locate(led, kind, &inByte1, &pair)) return Update::Send;
  if (pair >= kPairsPerByte) return Update::Refused;
  uint8_t& target = inByte1 ? m_byte1 : m_byte2;
  const uint32_t shift = pair * 2;
  target = static_cast<uint8_t>((target & ~(3u << shift)) | (state << shift));
  return Update::Send;
}

}  // namespace kvxusb::tla
