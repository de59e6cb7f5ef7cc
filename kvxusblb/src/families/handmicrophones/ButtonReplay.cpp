#include "families/handmicrophones/ButtonReplay.h"

#include <utility>

#include "device/ButtonMessages.h"

namespace kvxusb {

std::vector<uint16_t> ButtonReplay::Replay(const Recorded& recorded, const Live& live) {
  m_messages.clear();
  m_previous = {};
  m_live = &live;
  m_mapper.SetSequenceEnabled(live.sequenceEnabled);
  m_mapper.SetDirectMode(live.directMode);
  for (size_t pair = 0; pair < kRecordedBytes; pair += 2) {
    WalkReport(HeldButtons(ButtonBytes{recorded[pair + 1], recorded[pair]}), live);
  }
  m_live = nullptr;
  return std::move(m_messages);
}

void ButtonReplay::WalkReport(const ButtonStates& held, const Live& live) {
  const uint32_t newPresses = CountNewPresses(held, m_previous, live.messageOf);
  ForEachButtonChange(held, m_previous, [&](uint32_t button, bool pressed) {
    PrepareButtonMapper(m_mapper, *this, live.classicMapper, held, m_previous, newPresses,
                        m_multiChange);
    if (live.classicMapper) {
      m_mapper.MapClassic(*this, *live.profile, button, pressed, m_multiChange, nullptr);
    } else {
      m_mapper.MapUs(*this, *live.profile, button, pressed, m_multiChange, nullptr);
    }
  });
  m_previous = held;
}

uint32_t ButtonReplay::ButtonTableMessage(uint32_t usage) { return m_live->messageOf(usage); }

void ButtonReplay::SendButtonMessage(uint32_t message) {
  m_messages.push_back(static_cast<uint16_t>(message));
}

void ButtonReplay::SendRecordSequence() {
  if (m_live->classicMapper) {
    m_mapper.SendClassicRecordSequence(*this);
  } else {
    m_mapper.SendUsRecordSequence(*this);
  }
}

void ButtonReplay::SendReleaseSequence() {
  if (m_live->classicMapper) {
    m_mapper.SendClassicReleaseSequence(*this);
  } else {
    m_mapper.SendUsReleaseSequence(*this, m_playState);
  }
}

void ButtonReplay::RememberPlayState(uint32_t message) {
  m_playState = PlayStateAfter(m_playState, message);
}

}  // namespace kvxusb
