// PedalMapper: the pedal rules of the foot switches.
#include "device/PedalMapper.h"

namespace {

// Sent before the first pedal's message when nothing was held.
constexpr uint32_t kFirstPedalMessage = 3;
// Pedal messages that bring their own start or end: no 3 before the press of 20, no idle
// message after the release of 21 (20's release).
constexpr uint32_t kNoStartMessage = 20;
constexpr uint32_t kNoIdleMessage = 21;

}  // namespace

bool PedalMapper::IsLowerPedalActive(const PedalTable& active, uint32_t pedal) {
  if (pedal < 2) return false;
  for (uint32_t position = 1; position < pedal && position < kTableSize; ++position) {
    if (active[position] != 0) return true;
  }
  return false;
}

uint32_t PedalMapper::GetNextActivePedalMessage(const PedalTable& active, uint32_t pedal) {
  for (uint32_t position = pedal + 1; position < kTableSize; ++position) {
    if (active[position] != 0) return active[position];
  }
  return 0;
}

void PedalMapper::Map(Device& device, PedalTable& active, uint32_t pedal, uint32_t message,
                      bool pressed, uint32_t idleMessage) {
  if (pedal >= kTableSize) return;
  if (!pressed) {
    if (!device.IsLowerPedalActive(pedal)) {
      uint32_t next = device.GetNextActivePedalMessage(pedal);
      device.SendButtonMessage(message);
      if (next != 0) {
        device.SendButtonMessage(next);
      } else if (message != kNoIdleMessage) {
        device.SendButtonMessage(idleMessage);
      }
    }
    active[pedal] = 0;
    return;
  }
  if (!device.IsLowerPedalActive(pedal)) {
    uint32_t next = device.GetNextActivePedalMessage(pedal);
    if (next != 0) {
      device.SendButtonMessage(next + 1);
    } else if (message != kNoStartMessage) {
      device.SendButtonMessage(kFirstPedalMessage);
    }
    active[pedal] = message;
    device.SendButtonMessage(message);
    return;
  }
  active[pedal] = message;
}
