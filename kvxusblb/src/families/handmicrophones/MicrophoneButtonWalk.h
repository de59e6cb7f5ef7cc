// One button report of a command-channel microphone against the previous one, as its mappers
// see it: the new presses are counted, the mapper is prepared before each change, and the
// releases are handled before the new presses, each in button order. The live device and a
// replay of recorded button pairs walk reports the same way; only what a change does differs.
//
// OS-free.
#pragma once

#include <cstdint>
#include <functional>

#include "device/SequenceButtonMapper.h"
#include "families/handmicrophones/MicrophoneReports.h"

namespace kvxusb {

// The message a button's table entry holds (0 past the table).
using ButtonMessageOf = std::function<uint32_t(uint32_t button)>;

// Buttons held now and not before, except those whose message does not count as a press (22).
uint32_t CountNewPresses(const ButtonStates& held, const ButtonStates& previous,
                         const ButtonMessageOf& messageOf);

// Before a change: the Classic style watches for play and stop among the held buttons, the US
// style remembers what was held with the return button; both set the multi-change flag.
void PrepareButtonMapper(SequenceButtonMapper& mapper, SequenceButtonMapper::Device& device,
                         bool classicMapper, const ButtonStates& held,
                         const ButtonStates& previous, uint32_t newPresses,
                         uint32_t& multiChange);

// Calls change(button, pressed) for every release, then for every new press.
template <typename Change>
void ForEachButtonChange(const ButtonStates& held, const ButtonStates& previous, Change change) {
  for (bool pressed : {false, true}) {
    for (uint32_t button = 0; button < held.size(); ++button) {
      const bool isHeld = held[button] != 0;
      if (isHeld != (previous[button] != 0) && isHeld == pressed) change(button, pressed);
    }
  }
}

}  // namespace kvxusb
