// The answers of the command protocol: each decoder reads one answer's fields from a received
// buffer (pointer, length). An answer shorter than nine bytes gives nothing (the caller's
// ERR_READ_REPORT); no decoder reads outside the buffer. Decoders do not check the answer
// code: the exchange has validated it before.
//
// OS-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/command/CommandAnswer.h"
#include "device/command/CommandRequests.h"
#include "device/command/SerialText.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

namespace kvxusb::answers {

// 0x81.
struct ButtonEvent {
  uint8_t event = 0;  // bit 7 removed
  bool trigger = false;
};
std::optional<ButtonEvent> ButtonEventOf(const uint8_t* data, size_t length);

// 0x83.
struct Configuration {
  uint8_t advancedFlags = 0;  // byte 1
  uint8_t byte4 = 0;
  uint8_t byte5 = 0;
  uint8_t byte6 = 0;
  uint8_t trackballSensitivity = 0;  // byte 7
  uint8_t flags = 0;                 // byte 8
  bool IsPremium() const { return (flags & 0x80) != 0; }
};
std::optional<Configuration> ConfigurationOf(const uint8_t* data, size_t length);

// 0x8B.
struct ModelInfo {
  bool headset = false;   // byte 1
  bool wireless = false;  // byte 2
  bool touch = false;     // byte 4
  uint8_t byte8 = 0;
};
std::optional<ModelInfo> ModelInfoOf(const uint8_t* data, size_t length);

// 0x8C and 0x8F: first, second and third key value in bytes 8, 7, 6; 0x8F's flag in byte 4.
std::optional<requests::KeyValues> KeyboardEventOf(const uint8_t* data, size_t length);
struct BrowserEvent {
  requests::KeyValues keys;
  uint8_t flag = 0;
};
std::optional<BrowserEvent> BrowserEventOf(const uint8_t* data, size_t length);
// 0x9A..0x9C: values in bytes 8, 7, 6, the flag in bit 7 of byte 6 (not part of the value).
struct NewModesEvent {
  requests::KeyValues keys;
  bool flag = false;
};
std::optional<NewModesEvent> NewModesEventOf(const uint8_t* data, size_t length);

// 0x86: bytes 1-8.
std::optional<SerialText> SerialOf(const uint8_t* data, size_t length);
// 0x87: bytes 7-8.
std::optional<uint16_t> ModelNumberOf(const uint8_t* data, size_t length);
// 0x88: status fields 0 to 3 from bytes 1, 3, 5, 6.
std::optional<KVXUSB_DeviceStatus> DeviceStatusOf(const uint8_t* data, size_t length);
// One byte: 0x8D, 0xA0, 0xA3, 0xA4 (byte 8), 0x9F, 0x96 (byte 1).
std::optional<uint8_t> ByteOf(const uint8_t* data, size_t length, size_t index);
// 0x84: the three code-page values.
std::optional<std::array<uint8_t, 3>> CodepageOf(const uint8_t* data, size_t length);
// 0xA2 and each firmware-history record: bytes 1-8.
std::optional<std::array<uint8_t, 8>> EightBytesOf(const uint8_t* data, size_t length);

// 0x92: the number of history records, at most kFirmwareHistoryRecords (a device that counts
// more still sends only that many).
inline constexpr uint32_t kFirmwareHistoryRecords = 8;
std::optional<uint32_t> FirmwareHistoryCountOf(const uint8_t* data, size_t length);

// 0x90, 0x0A and the firmware-data acknowledgement: byte 8 = 1 is yes. Status of each answer
// (a missing or short answer counts as no).
HidManagerError UpgradeAllowedStatus(const uint8_t* data, size_t length);   // 0 or 35
HidManagerError ChecksumStatus(const uint8_t* data, size_t length);         // 0 or 10
HidManagerError AcknowledgementStatus(const uint8_t* data, size_t length);  // 0 or 10

}  // namespace kvxusb::answers
