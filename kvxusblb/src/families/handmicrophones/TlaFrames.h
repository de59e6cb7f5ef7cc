// The wireless microphone's command frames: 64 bytes after the report id, byte 0 the command,
// the rest zero unless the command carries data. Answers echo the command in byte 0. Requests
// are built here and answers decoded here; every decoder reads a byte only when the answer is
// long enough to hold it (a device may have shorter reports), and a short answer decodes to
// nothing (17 for the caller).
//
// OS-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <vector>

#include "families/handmicrophones/DeviceStatusDiff.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

namespace kvxusb::tla {

inline constexpr size_t kFrameBytes = 64;
inline constexpr size_t kSerialCharacters = 8;
inline constexpr size_t kChunkBytes = 63;
inline constexpr size_t kTestTextCharacters = 63;
inline constexpr size_t kConfigurationBytes = 14;
// Buttons 1..17 have an event; 18 or more is out of range.
inline constexpr uint8_t kFirstInvalidButton = 18;

using Frame = std::array<uint8_t, kFrameBytes>;
using SerialText = std::array<char, kSerialCharacters + 1>;

namespace command {
inline constexpr uint8_t kGetModelNumber = 0x87;
inline constexpr uint8_t kSetModelNumber = 0x07;
inline constexpr uint8_t kGetSerialNumber = 0x86;
inline constexpr uint8_t kSetSerialNumber = 0x06;
inline constexpr uint8_t kGetFirmwareVersion = 0x91;
inline constexpr uint8_t kSetLed = 0x02;
inline constexpr uint8_t kGetButtonEvent = 0x81;
inline constexpr uint8_t kSetButtonEvent = 0x01;
inline constexpr uint8_t kGetConfiguration = 0x83;
inline constexpr uint8_t kSetConfiguration = 0x03;
inline constexpr uint8_t kGetDeviceStatus = 0x88;
inline constexpr uint8_t kIdentifyDevice = 0x0B;
inline constexpr uint8_t kUpgradeAllowed = 0x90;
inline constexpr uint8_t kFirmwareData = 0x09;
inline constexpr uint8_t kChecksum = 0x0A;
inline constexpr uint8_t kSetTest = 0x99;
}  // namespace command

// Byte 0 of the unsolicited reports: button events and status events (0x80, 0x9D) and the
// two the device may send while a command waits for its answer (0x85, 0x9E).
inline constexpr uint8_t kButtonReport = 0x80;
inline constexpr uint8_t kStatusReport = 0x9D;
bool IsEventReport(uint8_t first);
// The answer byte 0 a busy device sends instead of the echo.
inline constexpr uint8_t kBusyAnswer = 19;

// ---- Requests --------------------------------------------------------------------------------

// The command with zero data.
Frame Request(uint8_t command);
Frame SetModelNumberRequest(uint16_t model);
// The first 8 characters of the text; none for a null text.
std::optional<Frame> SetSerialNumberRequest(const char* text);
Frame LedRequest(uint8_t stateByte1, uint8_t stateByte2);
Frame GetButtonEventRequest(uint8_t button);
// 128 is added to the event when the device's current flag is set; none for button 18 or more.
std::optional<Frame> SetButtonEventRequest(uint8_t button, uint8_t event, bool flag);
// The record's bytes (ConfigurationBytesOf); none for a record the device can't hold.
std::optional<Frame> SetConfigurationRequest(const KVXUSB_DeviceConfiguration& record);
// One chunk of at most 63 bytes, zero-padded.
Frame FirmwareDataRequest(const uint8_t* chunk, size_t size);
// The first 63 characters of the text; none for a null text.
std::optional<Frame> SetTestRequest(const char* text);

// ---- Answers (without their report id) ------------------------------------------------------

std::optional<uint16_t> ModelNumberOf(const uint8_t* answer, size_t size);
std::optional<SerialText> SerialNumberOf(const uint8_t* answer, size_t size);
struct FirmwareVersion {
  uint8_t major;
  uint8_t minor;
};
std::optional<FirmwareVersion> FirmwareVersionOf(const uint8_t* answer, size_t size);
struct ButtonEvent {
  uint8_t event;
  bool flag;  // the answer's value was above 127
};
std::optional<ButtonEvent> ButtonEventOf(const uint8_t* answer, size_t size);
struct DeviceStatus {
  uint32_t field0;
  uint32_t field1;
  uint32_t field2;
};
// Fields 0, 1, 2 from bytes 1, 3, 5.
std::optional<DeviceStatus> DeviceStatusOf(const uint8_t* answer, size_t size);
// Commands that change the device wait while field 0 is 2 or 3 (docked, charging, ...) or
// field 1 is not 0.
bool IsReady(const DeviceStatus& status);
// Byte 1 = 0: 0 (allowed), else 35.
std::optional<HidManagerError> UpgradeAllowedOf(const uint8_t* answer, size_t size);
// Byte 1 = 1: not confirmed (10); any other value: 0.
std::optional<HidManagerError> ChecksumOf(const uint8_t* answer, size_t size);

// ---- Configuration record -------------------------------------------------------------------

// False for a sensitivity that is neither 255 nor below 3, or a one-byte field over 255.
bool IsConfigurationValid(const KVXUSB_DeviceConfiguration& record);
// The 14 request bytes (1-14): the flags as 0/1, the other fields as they stand (cut to a byte).
std::array<uint8_t, kConfigurationBytes> ConfigurationBytesOf(
    const KVXUSB_DeviceConfiguration& record);
// Answer bytes 1-14 into the record's fields, each as it stands; the record's other fields
// are left alone.
bool ApplyConfigurationAnswer(const uint8_t* answer, size_t size,
                              KVXUSB_DeviceConfiguration& record);

// ---- Input reports (byte 0 the report id, byte 1 the kind) ----------------------------------

// Buttons 1..8 in byte 3, 11..18 in byte 2; none for a report without them.
struct ReportButtons {
  uint8_t buttons1to8;
  uint8_t buttons11to18;
};
std::optional<ReportButtons> ReportButtonsOf(const uint8_t* report, size_t length);

// A status report's bytes 2, 4 and 6 are the new status fields 0, 1 and 2; a non-zero byte 5
// is an event of its own (22, no value). The changes in sending order: field 0, field 1,
// byte 5, field 2; `stored` takes the new fields. A report without bytes 2-6 changes nothing.
std::vector<StatusChange> ApplyStatusReport(DeviceStatus& stored, const uint8_t* report,
                                            size_t length);

}  // namespace kvxusb::tla
