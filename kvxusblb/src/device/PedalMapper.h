// The pedal rules of the foot switches.
//
// Every pedal button has a position (1..4, the lowest pedal first) and, while held, an active
// message (the message its press sent). Only the lowest held pedal speaks:
//   - pressing a pedal while a lower one is held only records its message;
//   - pressing the lowest pedal first ends the message of a held higher pedal (its release
//     message) or, when nothing is held, sends 3 (unless the pedal's message is 20), and then
//     sends its own message;
//   - releasing the lowest pedal sends its release message and then hands over to the next
//     held higher pedal (its message again) or, when none is held, sends the idle message
//     (2, unless the release message is 21).
//
// The foot-switch families hold one PedalMapper (the pedal positions of their buttons) and
// implement Device; the active messages live in the device (the device base clears them on
// every activation).
#pragma once

#include <array>
#include <cstdint>

struct FamilyDescriptor;

class PedalMapper {
 public:
  static constexpr size_t kTableSize = 20;
  using PedalTable = std::array<uint32_t, kTableSize>;

  // What the mapper needs from its device.
  class Device {
   public:
    // True when a pedal below `pedal` is held.
    virtual bool IsLowerPedalActive(uint32_t pedal) = 0;
    // The active message of the first held pedal above `pedal`, else 0.
    virtual uint32_t GetNextActivePedalMessage(uint32_t pedal) = 0;
    // Sends KVXUSB_MSG_BUTTON with the message.
    virtual void SendButtonMessage(uint32_t message) = 0;

   protected:
    ~Device() = default;
  };

  // The two queries over a table of active messages indexed by pedal position.
  static bool IsLowerPedalActive(const PedalTable& active, uint32_t pedal);
  static uint32_t GetNextActivePedalMessage(const PedalTable& active, uint32_t pedal);

  // Maps one change of the pedal at position `pedal` whose message is `message` (the table
  // entry, + 1 on a release). `idleMessage` is what a release of the last held pedal sends
  // afterwards. Positions outside the table are ignored.
  static void Map(Device& device, PedalTable& active, uint32_t pedal, uint32_t message,
                  bool pressed, uint32_t idleMessage);

  // Takes the pedal positions of the family's buttons.
  void TakePedalNumbers(const FamilyDescriptor& family);
  // The pedal position of a button (0 outside the table).
  uint32_t PedalNumber(uint32_t usage) const;
  // Maps one change of a button whose message is `message`; a message of 1 does nothing.
  void MapButton(Device& device, PedalTable& active, uint32_t usage, uint32_t message,
                 bool pressed, uint32_t idleMessage) const;

 private:
  PedalTable m_pedalNumbers = {};
};
