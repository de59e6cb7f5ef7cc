// PedalMapper: the pedal rules of the foot switches.
#include "device/PedalMapper.h"

#include "device/ButtonMessages.h"
#include "device/FamilyDescriptor.h"

bool PedalMapper::IsLowerPedalActive(const PedalTable& active, uint32_t pedal) {
  // Position 1 has nothing below it, and 0 stands for a button without a pedal position.
  if (pedal < 2) return false;
  for (uint32_t position = 1; position < pedal && position < kTableSize; ++position) {
    if (active[position] != 0) return true;
  }
  return false;
}

uint32_t PedalMapper::GetNextActivePedalMessage(const PedalTable& active, uint32_t pedal) {
  // Starts above the pedal itself, so its own entry never counts as the next one.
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
      // With pedals 1 and 2 held on messages 4 and 6, releasing pedal 1 sends 5 and then 6.
      uint32_t next = device.GetNextActivePedalMessage(pedal);
      device.SendButtonMessage(message);
      if (next != 0) {
        device.SendButtonMessage(next);
      } else if (message != kMsgSelfFramedReleased) {
        device.SendButtonMessage(idleMessage);
      }
    }
    // Cleared even when a lower pedal kept this release silent. Otherwise the pedal would still
    // count as held and be handed over to later.
    active[pedal] = 0;
    return;
  }
  if (!device.IsLowerPedalActive(pedal)) {
    uint32_t next = device.GetNextActivePedalMessage(pedal);
    if (next != 0) {
      // With pedal 2 held on message 6, pressing pedal 1 with message 4 sends 7 and then 4.
      device.SendButtonMessage(next + 1);
    } else if (message != kMsgSelfFramed) {
      device.SendButtonMessage(kMsgPedalsStart);
    }
    active[pedal] = message;
    device.SendButtonMessage(message);
    return;
  }
  active[pedal] = message;
}

void PedalMapper::TakePedalNumbers(const FamilyDescriptor& family) {
  // Clears the positions of a family taken earlier; buttons the new one doesn't list get 0.
  m_pedalNumbers.fill(0);
  for (const ButtonDefault& entry : family.buttons) {
    if (entry.button < kTableSize) m_pedalNumbers[entry.button] = entry.pedal;
  }
}

uint32_t PedalMapper::PedalNumber(uint32_t usage) const {
  return usage < m_pedalNumbers.size() ? m_pedalNumbers[usage] : 0;
}

void PedalMapper::MapButton(Device& device, PedalTable& active, uint32_t usage,
                            uint32_t message, bool pressed, uint32_t idleMessage) const {
  if (message == kMsgNone) return;
  Map(device, active, PedalNumber(usage), message, pressed, idleMessage);
}
