// OlympusButtonMapper: the Classic and US button mappers of the other maker's devices.
#include "families/othermakers/OlympusButtonMapper.h"

#include "CommonLib/Log.h"
#include "device/ButtonMessages.h"

namespace {

constexpr uint32_t kFirstButton = 1;

bool IsOneOf(uint32_t m, uint32_t a, uint32_t b, uint32_t c) { return m == a || m == b || m == c; }

// 2..7 in direct mode.
constexpr uint32_t kDirectFirst = 2;
constexpr uint32_t kDirectLast = 7;
constexpr uint32_t kDirectOffset = 22;

}  // namespace

void OlympusButtonMapper::Prepare(Style style, const Table& table, const Held& now,
                                  const Held& before, uint32_t newPresses) {
  m_multiChange = newPresses > 1;
  if (style == Style::Classic) {
    for (size_t button = 0; button < kButtons; ++button) {
      if (!now[button]) continue;
      if (table[button] == kMsgPlay) {
        m_playing = true;
        KVX_LOG_INFO("PlayStateActive = TRUE");
        break;
      }
      if (table[button] == kMsgStop) {
        m_playing = false;
        KVX_LOG_INFO("PlayStateActive = FALSE");
        break;
      }
    }
    KVX_LOG_VALUE("m_bFilterSlideSwitch=", "%d", m_multiChange ? 1 : 0);
    return;
  }
  bool returnHeld = false;
  for (size_t button = 0; button < kButtons; ++button) {
    if (now[button] && table[button] == kMsgReturn) returnHeld = true;
  }
  if (!returnHeld) return;
  for (size_t button = 0; button < kButtons; ++button) {
    if (before[button] && table[button] != 0 && table[button] != kMsgReturn) {
      m_remembered = table[button];
      return;
    }
  }
}

uint32_t OlympusButtonMapper::MapClassic(const Table& table, uint32_t lastButton,
                                         uint32_t button, bool pressed, bool pedalFrame,
                                         const Send& send) {
  KVX_LOG_PARAM("dwState", "%u", button);
  KVX_LOG_PARAM("bPressed", "%d", pressed ? 1 : 0);
  if (button < kFirstButton || button > lastButton || button >= kButtons) return kMsgNone;
  const uint32_t entry = table[button];
  if (pressed && entry == 0) return kMsgNone;
  const uint32_t m = ChangeMessage(entry, pressed);
  if (m_multiChange && IsOneOf(m, kMsgStop, kMsgPlay, kMsgReturn)) {
    m_multiChange = false;
    return m;
  }
  if (!pressed && m == kMsgPlayReleased) m_playing = false;
  if (m == kMsgNone) return m;
  send(m);
  if (pedalFrame && m == kMsgPlayReleased) send(kMsgStop);
  return m;
}

uint32_t OlympusButtonMapper::MapUs(const Table& table, uint32_t lastButton, uint32_t button,
                                    bool pressed, bool directMode, const Send& send) {
  if (button < kFirstButton || button > lastButton || button >= kButtons) return kMsgNone;
  const uint32_t entry = table[button];
  if (pressed && entry == 0) return kMsgNone;
  uint32_t m = ChangeMessage(entry, pressed);
  if (pressed && m_multiChange && IsOneOf(m, kMsgStop, kMsgPlay, kMsgRecord)) {
    m_multiChange = false;
    m_lastPlayMessage = m;
    return m;
  }
  if (!pressed && m == kMsgReturnReleased) {
    send(m);
    m = m_remembered == kMsgRecord ? kMsgStop : m_remembered;
  }
  // Nothing to send: no message, or the return button released with nothing held with it.
  if (m <= kMsgNone) return m;
  m_lastPlayMessage = m;
  const uint32_t sent =
      directMode && m >= kDirectFirst && m <= kDirectLast ? m + kDirectOffset : m;
  send(sent);
  return m;
}
