// The command codes of the hand microphones' nine-byte command protocol, and the answer codes
// that are not echoes of a command.
//
// A command is nine bytes: byte 0 the code, bytes 1 to 8 its data (multi-byte numbers
// big-endian). A query's answer starts with the same code; codes 0x80 and up are queries,
// except where the table says otherwise.
//
// OS-free: compiles natively (fuzzing) as well as for Windows.
#pragma once

#include <cstddef>
#include <cstdint>

enum KVXUSB_CMD : uint8_t {
  KVXUSB_CMD_SET_BUTTON_EVENT = 0x01,
  KVXUSB_CMD_SET_LED = 0x02,
  KVXUSB_CMD_SET_CONFIGURATION = 0x03,
  KVXUSB_CMD_CODEPAGE = 0x04,
  KVXUSB_CMD_SET_SERIAL = 0x06,
  KVXUSB_CMD_SET_MODEL_NUMBER = 0x07,
  KVXUSB_CMD_UPGRADE_MODE = 0x08,
  KVXUSB_CMD_FIRMWARE_DATA = 0x09,
  KVXUSB_CMD_CHECKSUM = 0x0A,
  KVXUSB_CMD_SET_MODEL_INFO = 0x0B,
  KVXUSB_CMD_SET_KEYBOARD_EVENT = 0x0C,
  KVXUSB_CMD_SET_KEYBOARD_MODE = 0x0D,
  KVXUSB_CMD_SET_CONFIGURATION_2 = 0x0E,
  KVXUSB_CMD_SET_BROWSER_EVENT = 0x0F,
  KVXUSB_CMD_SEND_MODEL_INFO = 0x14,
  KVXUSB_CMD_IDENTIFY = 0x15,
  KVXUSB_CMD_SET_CONFIGURATION_96 = 0x16,
  KVXUSB_CMD_FACTORY_DEFAULTS = 0x19,
  KVXUSB_CMD_SET_NEW_MODES_EVENT_3 = 0x1A,
  KVXUSB_CMD_SET_NEW_MODES_EVENT_4 = 0x1B,
  KVXUSB_CMD_SET_NEW_MODES_EVENT_5 = 0x1C,
  KVXUSB_CMD_SET_CONFIGURATION_A0 = 0x20,
  KVXUSB_CMD_SET_TL2_MODE = 0x23,
  KVXUSB_CMD_SET_CONFIGURATION_A4 = 0x24,
  KVXUSB_CMD_SET_CONFIGURATION_A5 = 0x25,
  KVXUSB_CMD_GET_BUTTON_EVENT = 0x81,
  KVXUSB_CMD_GET_CONFIGURATION = 0x83,
  KVXUSB_CMD_GET_SERIAL = 0x86,
  KVXUSB_CMD_GET_MODEL_NUMBER = 0x87,
  KVXUSB_CMD_GET_STATUS = 0x88,
  KVXUSB_CMD_GET_MODEL_INFO = 0x8B,
  KVXUSB_CMD_GET_KEYBOARD_EVENT = 0x8C,
  KVXUSB_CMD_GET_KEYBOARD_MODE = 0x8D,
  KVXUSB_CMD_GET_CONFIGURATION_2 = 0x8E,
  KVXUSB_CMD_GET_BROWSER_EVENT = 0x8F,
  KVXUSB_CMD_UPGRADE_ALLOWED = 0x90,
  KVXUSB_CMD_GET_FIRMWARE_VERSIONS = 0x91,
  KVXUSB_CMD_GET_FIRMWARE_HISTORY = 0x92,
  KVXUSB_CMD_GET_CONFIGURATION_96 = 0x96,
  KVXUSB_CMD_TEST = 0x99,
  KVXUSB_CMD_GET_NEW_MODES_EVENT_3 = 0x9A,
  KVXUSB_CMD_GET_NEW_MODES_EVENT_4 = 0x9B,
  KVXUSB_CMD_GET_NEW_MODES_EVENT_5 = 0x9C,
  KVXUSB_CMD_GET_TRACKBALL_QUALITY = 0x9F,
  KVXUSB_CMD_GET_CONFIGURATION_A0 = 0xA0,
  KVXUSB_CMD_GET_LAST_BUTTON_EVENTS = 0xA2,
  KVXUSB_CMD_GET_TL2_MODE = 0xA3,
  KVXUSB_CMD_GET_CONFIGURATION_A4 = 0xA4,
  KVXUSB_CMD_GET_CONFIGURATION_A5 = 0xA5,
};

namespace kvxusb {

// Bytes of a command and of the part of an answer the protocol reads.
inline constexpr size_t kCommandSize = 9;
// What the device answers instead of an echo while it is busy.
inline constexpr uint8_t kBusyAnswerCode = 19;
// The code-page query is answered with this code, not with the request's echo.
inline constexpr uint8_t kCodepageAnswerCode = 0x84;

// Reports the device sends on its own; while a query is outstanding they can arrive before the
// answer. Byte 1 of an input report (byte 0 of an answer) names the kind.
enum class ReportKind : uint8_t {
  Button = 0x80,
  Barcode = 0x85,
  Status = 0x94,
  GapStatus = 0x9D,
  Motion = 0x9E,
};

// The reports a query's answer loop reads over (all kinds of unsolicited report).
inline constexpr bool IsUnsolicitedReport(uint8_t code) {
  return code == 0x80 || code == 0x85 || code == 0x94 || code == 0x9D || code == 0x9E;
}

// The reports the code-page and firmware-data answer loops read over: all but status.
inline constexpr bool IsReadOverReport(uint8_t code) {
  return code == 0x80 || code == 0x85 || code == 0x9D || code == 0x9E;
}

// The reports the firmware-history loop reads over: buttons and gap status.
inline constexpr bool IsHistoryReadOverReport(uint8_t code) { return code == 0x80 || code == 0x9D; }

// The new-modes commands by mode (3, 4 or 5); any other mode has none.
inline constexpr bool IsNewModesMode(uint32_t mode) { return mode >= 3 && mode <= 5; }
inline constexpr KVXUSB_CMD SetNewModesEventCode(uint32_t mode) {
  return static_cast<KVXUSB_CMD>(KVXUSB_CMD_SET_NEW_MODES_EVENT_3 + (mode - 3));
}
inline constexpr KVXUSB_CMD GetNewModesEventCode(uint32_t mode) {
  return static_cast<KVXUSB_CMD>(KVXUSB_CMD_GET_NEW_MODES_EVENT_3 + (mode - 3));
}

}  // namespace kvxusb
