// The requests of the command protocol: each function builds one command's nine bytes.
//
// Requests with caller-given values check them first and give nothing for a value the command
// cannot carry: a button of KVXUSB_BUTTON_LIMIT or more, an event or first key value of 128 or
// more where bit 7 is the trigger or flag bit of the same byte, a key value above 255. The
// caller answers ERR_INVALID_PARAMETER then and writes nothing.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/command/CommandAnswer.h"
#include "device/command/CommandPayload.h"
#include "device/command/SerialText.h"

namespace kvxusb::requests {

// The three key values of a keyboard, browser or new-modes assignment, in the order the
// callers pass them.
struct KeyValues {
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
};

// A command without data (the identity and configuration queries, IdentifyDevice, the upgrade
// mode, factory defaults, the checksum query).
CommandPayload Plain(KVXUSB_CMD code);
// A command whose only data is byte 8 (keyboard mode, TL2 mode, configuration A0 and A4).
CommandPayload WithByte8(KVXUSB_CMD code, uint8_t value);

// 0x81: byte 8 the button.
std::optional<CommandPayload> GetButtonEvent(uint32_t button);
// 0x01: byte 7 the button, byte 8 the event with bit 7 the barcode trigger.
std::optional<CommandPayload> SetButtonEvent(uint32_t button, uint32_t event, bool trigger);
// 0x8C, 0x8F, 0x9A..0x9C: byte 5 the button.
std::optional<CommandPayload> GetButtonKeys(KVXUSB_CMD code, uint32_t button);
// 0x0C: byte 5 the button, bytes 6, 7, 8 the third, second and first key value.
std::optional<CommandPayload> SetKeyboardEvent(uint32_t button, const KeyValues& keys);
// 0x0F: as 0x0C, byte 4 the flag (0 or 1).
std::optional<CommandPayload> SetBrowserEvent(uint32_t button, const KeyValues& keys, bool flag);
// 0x1A..0x1C by mode 3..5: byte 5 the button, byte 6 the first key value (bit 7 the flag),
// bytes 7 and 8 the second and third.
std::optional<CommandPayload> SetNewModesEvent(uint32_t mode, uint32_t button,
                                               const KeyValues& keys, bool flag);

// 0x02: the three LED state bytes in bytes 6, 7, 8.
CommandPayload SetLed(uint8_t byte6, uint8_t byte7, uint8_t byte8);
// 0x04: code-page values in bytes 6, 7, 8; the query form asks with 0xFF and the first value.
CommandPayload WriteCodepage(uint8_t a, uint8_t b, uint8_t c);
CommandPayload ReadCodepage(uint8_t a);
// 0x06: the 8 serial characters in bytes 1-8.
CommandPayload SetSerial(const SerialText& serial);
// 0x07 and 0x14: the model number in bytes 7-8.
CommandPayload SetModelNumber(uint16_t model);
CommandPayload SendModelInfo(uint16_t model);
// 0x09: one chunk of image data in bytes 1-8.
CommandPayload FirmwareData(const uint8_t (&chunk)[8]);
// 0x90: the image size in bytes 5-8.
CommandPayload UpgradeAllowed(uint32_t size);
// 0x99: byte 1 the value.
CommandPayload Test(uint8_t value);
// 0x03: bytes 4 to 8.
CommandPayload SetConfiguration(uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7,
                                uint8_t flags);
// 0x0E: bytes 5 to 8.
CommandPayload SetConfiguration2(uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8);
// 0x25: bytes 5, 7, 8.
CommandPayload SetConfigurationA5(uint8_t byte5, uint8_t byte7, uint8_t byte8);
// A query's answer sent back under `code` (0x0B for a 0x8B answer, 0x16 for 0x96) with the
// caller's changes applied afterwards.
CommandPayload AnswerAsCommand(KVXUSB_CMD code, const CommandAnswer& answer);

}  // namespace kvxusb::requests
