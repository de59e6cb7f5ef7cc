#include "device/command/ConfigurationRecord.h"

#include "device/command/CommandRequests.h"

namespace kvxusb {

namespace {

constexpr uint32_t kHighestValidSensitivity = 2;
constexpr uint32_t kConfigByte6Limit = 256;

uint32_t Masked(uint8_t value, uint8_t mask) { return value & mask; }
uint8_t BitIf(uint32_t field, uint8_t bit) { return field != 0 ? bit : 0; }

// 0xA5 byte 8: bits 0-2 as a choice of 0..3.
uint32_t A5Choice1(uint8_t flags) {
  const bool bit0 = (flags & 0x01) != 0, bit1 = (flags & 0x02) != 0, bit2 = (flags & 0x04) != 0;
  if (bit0 && bit1) return 3;
  if (bit0) return 2;
  if (bit2) return 1;
  return 0;
}

uint8_t A5Choice1Bits(uint32_t choice) {
  switch (choice) {
    case 1: return 0x04;
    case 2: return 0x01;
    case 3: return 0x03;
    default: return 0;
  }
}

// 0xA5 byte 8: bits 3-4 as a choice of 0..2 (1 while bit 4 is clear).
uint32_t A5Choice2(uint8_t flags) {
  if ((flags & 0x10) == 0) return 1;
  return (flags & 0x08) != 0 ? 2 : 0;
}

uint8_t A5Choice2Bits(uint32_t choice) {
  switch (choice) {
    case 0: return 0x10;
    case 2: return 0x18;
    default: return 0;
  }
}

}  // namespace

uint32_t GetValidTrackBallSensitivity(uint32_t value) {
  return value <= kHighestValidSensitivity ? value : TRACKBALL_SENSITIVITY_DEFAULT;
}

void ApplyFlagsByte(uint8_t flags, KVXUSB_DeviceConfiguration& record) {
  record.dwFlagBit0 = Masked(flags, 0x01);
  record.dwFlagBit1 = Masked(flags, 0x02);
  record.dwFlagBit2 = Masked(flags, 0x04);
  record.dwFlagBit3 = Masked(flags, 0x08);
  record.dwFlagBit4 = Masked(flags, 0x10);
  record.dwFlagBit5 = Masked(flags, 0x20);
  record.dwFlagBit6 = Masked(flags, 0x40);
}

uint8_t FlagsByteOf(const KVXUSB_DeviceConfiguration& record) {
  return static_cast<uint8_t>(BitIf(record.dwFlagBit0, 0x01) | BitIf(record.dwFlagBit1, 0x02) |
                              BitIf(record.dwFlagBit2, 0x04) | BitIf(record.dwFlagBit3, 0x08) |
                              BitIf(record.dwFlagBit4, 0x10) | BitIf(record.dwFlagBit5, 0x20) |
                              BitIf(record.dwFlagBit6, 0x40));
}

void ApplyConfigurationAnswer(const CommandAnswer& answer, KVXUSB_DeviceConfiguration& record) {
  record.dwConfigByte4 = answer.Byte(4);
  record.dwConfigByte5 = answer.Byte(5);
  record.wConfigByte6 = answer.Byte(6);
  record.dwTrackballSensitivity = answer.Byte(7);
  ApplyFlagsByte(answer.Byte(8), record);
}

void ApplyConfiguration2Answer(const CommandAnswer& answer, KVXUSB_DeviceConfiguration& record) {
  record.dwConfig2Bit0 = Masked(answer.Byte(8), 0x01);
  record.dwConfig2Bit1 = Masked(answer.Byte(8), 0x02);
  record.wConfig2Byte7 = answer.Byte(7);
  record.wConfig2Byte6 = answer.Byte(6);
  record.wConfig2Byte5 = answer.Byte(5);
}

void ApplyConfigurationA5Answer(const CommandAnswer& answer, KVXUSB_DeviceConfiguration& record) {
  const uint8_t flags = answer.Byte(8);
  record.dwConfigA5Byte5 = answer.Byte(5);
  record.dwConfigA5Byte7 = answer.Byte(7);
  record.dwConfigA5Choice1 = A5Choice1(flags);
  record.dwConfigA5Choice2 = A5Choice2(flags);
  record.dwConfigA5Bit5Clear = (flags & 0x20) == 0 ? 1 : 0;
}

HidManagerError ValidateConfigurationRecord(const KVXUSB_DeviceConfiguration& record) {
  const uint32_t sensitivity = record.dwTrackballSensitivity;
  if (GetValidTrackBallSensitivity(sensitivity) != sensitivity) return ERR_INVALID_PARAMETER;
  if (record.wConfigByte6 >= kConfigByte6Limit) return ERR_INVALID_PARAMETER;
  return ERR_NONE;
}

CommandPayload ConfigurationCommand(const KVXUSB_DeviceConfiguration& record) {
  return requests::SetConfiguration(static_cast<uint8_t>(record.dwConfigByte4),
                                    record.dwConfigByte5 != 0 ? 1 : 0,
                                    static_cast<uint8_t>(record.wConfigByte6),
                                    static_cast<uint8_t>(record.dwTrackballSensitivity),
                                    FlagsByteOf(record));
}

CommandPayload Configuration2Command(const KVXUSB_DeviceConfiguration& record) {
  const uint8_t bits = static_cast<uint8_t>(BitIf(record.dwConfig2Bit0, 0x01) |
                                            BitIf(record.dwConfig2Bit1, 0x02));
  return requests::SetConfiguration2(static_cast<uint8_t>(record.wConfig2Byte5),
                                     static_cast<uint8_t>(record.wConfig2Byte6),
                                     static_cast<uint8_t>(record.wConfig2Byte7), bits);
}

CommandPayload ConfigurationA5Command(const KVXUSB_DeviceConfiguration& record) {
  const uint8_t flags = static_cast<uint8_t>(A5Choice1Bits(record.dwConfigA5Choice1) |
                                             A5Choice2Bits(record.dwConfigA5Choice2) |
                                             (record.dwConfigA5Bit5Clear == 0 ? 0x20 : 0));
  return requests::SetConfigurationA5(static_cast<uint8_t>(record.dwConfigA5Byte5),
                                      static_cast<uint8_t>(record.dwConfigA5Byte7), flags);
}

bool HasConfigurationA4(const DeviceIdentity& identity, const FirmwareVersions& versions,
                        uint16_t productId) {
  if (identity.headset) return false;
  uint32_t lowest = 846;
  if (identity.premiumWireless) {
    lowest = 1095;
  } else if (productId == 100) {
    lowest = 334;
  }
  return versions.Combined() >= lowest;
}

}  // namespace kvxusb
