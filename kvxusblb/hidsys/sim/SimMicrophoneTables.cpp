// The simulated nine-byte microphone's tables.
#include "SimMicrophoneTables.h"

namespace simbus {

namespace {

constexpr uint8_t F = 0xFF;

// Payload bytes:                      0  1  2  3  4  5  6  7  8
constexpr ByteMask kByte1 = {          0, F, 0, 0, 0, 0, 0, 0, 0};
constexpr ByteMask kByte8 = {          0, 0, 0, 0, 0, 0, 0, 0, F};
constexpr ByteMask kBytes1To8 = {      0, F, F, F, F, F, F, F, F};
constexpr ByteMask kBytes6To8 = {      0, 0, 0, 0, 0, 0, F, F, F};
constexpr ByteMask kBytes5To8 = {      0, 0, 0, 0, 0, F, F, F, F};
constexpr ByteMask kBytes4And6To8 = {  0, 0, 0, 0, F, 0, F, F, F};
constexpr ByteMask kBytes5And7To8 = {  0, 0, 0, 0, 0, F, 0, F, F};
constexpr ByteMask kBytes7To8 = {      0, 0, 0, 0, 0, 0, 0, F, F};
constexpr ByteMask kNone = {};
// Byte 8 bit 7 of the configuration is the premium flag, which no set changes.
constexpr ByteMask kConfigurationWritten = {0, 0, 0, 0, F, F, F, F, 0x7F};

const SimSetting kSettings[] = {
    // set  get   set key, get key, bits written
    {0x01, 0x81, 7, 8, kByte8},          // button event (+128: barcode trigger)
    {0x02, 0x00, 0, 0, kBytes6To8},      // LED states
    {0x03, 0x83, 0, 0, kConfigurationWritten},
    {0x06, 0x86, 0, 0, kBytes1To8},      // serial number
    {0x07, 0x87, 0, 0, kBytes7To8},      // model number
    {0x0B, 0x8B, 0, 0, kBytes1To8},      // model info
    {0x0C, 0x8C, 5, 5, kBytes6To8},      // keyboard event
    {0x0D, 0x8D, 0, 0, kByte8},          // keyboard mode
    {0x0E, 0x8E, 0, 0, kBytes5To8},      // configuration 2
    {0x0F, 0x8F, 5, 5, kBytes4And6To8},  // browser event
    {0x16, 0x96, 0, 0, kBytes1To8},      // configuration 96
    {0x1A, 0x9A, 5, 5, kBytes6To8},      // new-modes events 3, 4, 5
    {0x1B, 0x9B, 5, 5, kBytes6To8},
    {0x1C, 0x9C, 5, 5, kBytes6To8},
    {0x20, 0xA0, 0, 0, kByte8},          // configuration A0
    {0x23, 0xA3, 0, 0, kByte8},          // TL2 mode
    {0x24, 0xA4, 0, 0, kByte8},          // configuration A4
    {0x25, 0xA5, 0, 0, kBytes5And7To8},  // configuration A5
    {0x99, 0x00, 0, 0, kByte1},          // test value
    {0x00, 0x88, 0, 0, kNone},           // status fields
    {0x00, 0x91, 0, 0, kNone},           // firmware versions
    {0x00, 0x9F, 0, 0, kNone},           // trackball quality
    {0x00, 0xA2, 0, 0, kNone},           // last button events
};

const SimPremiumModel kPremiumModels[] = {
    // model   a     b     c     d     e
    {3500,    0,    0,    0, 3500, 3200, false},
    {3510,    0,    0,    0, 3510, 3210, false},
    {3520,    0,    0,    0, 3520, 3220, false},
    {3600,    0,    0,    0, 3600, 3300, false},
    {3610,    0,    0,    0, 3610, 3310, false},
    {3700,    0,    0, 3700, 3500, 3200, false},
    {3710,    0,    0, 3710, 3510, 3210, false},
    {3720,    0,    0, 3720, 3520, 3220, false},
    {3800,    0,    0, 3800, 3600, 3300, false},
    {3810,    0,    0, 3810, 3610, 3310, false},
    {3820,    0,    0, 3820, 3620, 3320, false},
    {4000,    0, 4000, 3700, 3500, 3200, false},
    {4010,    0, 4010, 3710, 3510, 3210, false},
    {4020,    0, 4020, 3720, 3520, 3220, false},
    {6001, 6001, 4000, 3700, 3500, 3200, false},
    {6010, 6010, 4010, 3710, 3510, 3210, false},
    {6020, 6020, 4020, 3720, 3520, 3220, false},
    // Not a model the change can choose; it carries the wireless model's words so that it is
    // found touch and wireless, and then by its serial string.
    {5000,    0, 4000, 3700, 3500,    0, true},
};

}  // namespace

const SimSetting* FindSettingBySet(uint8_t code) {
  for (const SimSetting& setting : kSettings) {
    if (setting.set != 0 && setting.set == code) return &setting;
  }
  return nullptr;
}

const SimSetting* FindSettingByGet(uint8_t code) {
  for (const SimSetting& setting : kSettings) {
    if (setting.get != 0 && setting.get == code) return &setting;
  }
  return nullptr;
}

const SimPremiumModel* FindPremiumModel(uint16_t model) {
  for (const SimPremiumModel& row : kPremiumModels) {
    if (row.model == model) return &row;
  }
  return nullptr;
}

}  // namespace simbus
