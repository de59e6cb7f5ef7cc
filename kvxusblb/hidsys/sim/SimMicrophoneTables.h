// The simulated nine-byte microphone's tables: the settings its set commands write and its
// queries answer, and the model words of its premium models.
//
// OS-free.
#pragma once

#include <array>
#include <cstdint>

namespace simbus {

// Bits of payload bytes 0..8 (byte 0, the command code, never).
using ByteMask = std::array<uint8_t, 9>;

// One setting of the device.
struct SimSetting {
  uint8_t set;         // the command that writes it; 0: read-only (the device's own value)
  uint8_t get;         // the query that answers it; 0: write-only
  uint8_t setKeyByte;  // the set's payload byte naming the button it is for; 0: one setting
  uint8_t getKeyByte;  // the same in the query
  ByteMask written;    // the bits of each payload byte the set command stores
};

// The setting a command writes or a query answers; null when none.
const SimSetting* FindSettingBySet(uint8_t code);
const SimSetting* FindSettingByGet(uint8_t code);

// The words a premium model identifies with: 0x8B bytes 2-3 = b, 4-5 = c, 6-7 = d, 0x96 bytes
// 7-8 = a, and e the model-number word (0x87) the model change writes. The high bytes of b and
// c are the wireless and touch flags; rows with a != 0 are headset models.
struct SimPremiumModel {
  uint16_t model;
  uint16_t a, b, c, d, e;
  bool ptl5000;  // identified by its USB serial string and 0x96 bytes 5-6 instead
};

// The row of a premium model; null for the others (which give their number in 0x87).
const SimPremiumModel* FindPremiumModel(uint16_t model);

// Command codes the device treats on its own (not settings).
namespace simcmd {
enum Code : uint8_t {
  kCodepage = 0x04,
  kFirmwareData = 0x09,
  kChecksum = 0x0A,
  kConfiguration = 0x83,
  kCodepageAnswer = 0x84,
  kSerial = 0x86,
  kModelNumber = 0x87,
  kStatus = 0x88,
  kModelInfo = 0x8B,
  kUpgradeAllowed = 0x90,
  kFirmwareVersions = 0x91,
  kFirmwareHistory = 0x92,
  kConfiguration96 = 0x96,
  kAskCodepage = 0xFF,  // byte 6 of a codepage command that asks
};
}  // namespace simcmd

}  // namespace simbus
