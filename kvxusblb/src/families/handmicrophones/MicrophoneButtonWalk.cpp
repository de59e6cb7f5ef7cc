#include "families/handmicrophones/MicrophoneButtonWalk.h"

namespace kvxusb {

namespace {

constexpr uint32_t kNotCountedAsPress = 22;

}  // namespace

uint32_t CountNewPresses(const ButtonStates& held, const ButtonStates& previous,
                         const ButtonMessageOf& messageOf) {
  uint32_t newPresses = 0;
  for (uint32_t button = 0; button < held.size(); ++button) {
    if (held[button] && !previous[button] && messageOf(button) != kNotCountedAsPress) {
      ++newPresses;
    }
  }
  return newPresses;
}

void PrepareButtonMapper(SequenceButtonMapper& mapper, SequenceButtonMapper::Device& device,
                         bool classicMapper, const ButtonStates& held,
                         const ButtonStates& previous, uint32_t newPresses,
                         uint32_t& multiChange) {
  SequenceButtonMapper::UsageList now = {};
  SequenceButtonMapper::UsageList before = {};
  uint32_t count = 0;
  uint32_t countBefore = 0;
  for (uint16_t button = 0; button < held.size(); ++button) {
    if (held[button]) now[count++] = button;
    if (previous[button]) before[countBefore++] = button;
  }
  if (classicMapper) {
    mapper.PrepareClassic(device, now, count, newPresses, multiChange);
  } else {
    mapper.PrepareUs(device, now, before, count, newPresses, multiChange);
  }
}

}  // namespace kvxusb
