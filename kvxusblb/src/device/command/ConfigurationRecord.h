// The configuration record (_KVXUSB_DeviceConfiguration) of the command-protocol devices and
// the answers and commands it is read from and written with: 0x83/0x03 (trackball, flags
// byte), 0x8E/0x0E, 0xA5/0x25, and the single bytes of 0x8B, 0x96, 0xA0 and 0xA4.
//
// The flags byte's bits map to record fields as: bit 0 -> offset 8, 1 -> 44, 2 -> 12,
// 3 -> 16, 4 -> 48, 5 -> 52, 6 -> 20; reads store the masked bit value, writes count a
// non-zero field as set.
//
// OS-free.
#pragma once

#include <cstdint>

#include "device/command/CommandAnswer.h"
#include "device/command/CommandPayload.h"
#include "device/command/DeviceIdentity.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

namespace kvxusb {

// Trackball sensitivities a device accepts: 0, 1, 2 and 255 unchanged; anything else 255.
uint32_t GetValidTrackBallSensitivity(uint32_t value);

// The flags byte's seven fields of the record.
void ApplyFlagsByte(uint8_t flags, KVXUSB_DeviceConfiguration& record);
uint8_t FlagsByteOf(const KVXUSB_DeviceConfiguration& record);

// Reading: each answer fills its fields of the record.
void ApplyConfigurationAnswer(const CommandAnswer& answer, KVXUSB_DeviceConfiguration& record);
void ApplyConfiguration2Answer(const CommandAnswer& answer, KVXUSB_DeviceConfiguration& record);
void ApplyConfigurationA5Answer(const CommandAnswer& answer, KVXUSB_DeviceConfiguration& record);

// Writing: 22 when the record's trackball sensitivity is not valid or its configuration
// byte 6 is 256 or more. Checked before the first command of a record write, so a refused
// record changes nothing in the device.
HidManagerError ValidateConfigurationRecord(const KVXUSB_DeviceConfiguration& record);
CommandPayload ConfigurationCommand(const KVXUSB_DeviceConfiguration& record);    // 0x03
CommandPayload Configuration2Command(const KVXUSB_DeviceConfiguration& record);   // 0x0E
CommandPayload ConfigurationA5Command(const KVXUSB_DeviceConfiguration& record);  // 0x25

// Whether the device has the 0xA4 configuration byte: not on headset models, and from a
// firmware version that depends on the model (wireless 1095, ProductID 100: 334, else 846).
bool HasConfigurationA4(const DeviceIdentity& identity, const FirmwareVersions& versions,
                        uint16_t productId);

}  // namespace kvxusb
