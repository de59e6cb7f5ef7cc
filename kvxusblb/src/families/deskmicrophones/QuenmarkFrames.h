// The desk microphone's command frames: 64 bytes after the report id, addressed by a command
// and a sub-command, with 60 data bytes from byte 4 on. Answers echo the pair and carry a
// status in byte 2. Requests are built here and answers decoded here; every decoder reads a
// byte only when the answer is long enough to hold it (a device may have shorter reports).
//
// OS-free (the fuzz target runs the decoders over any input).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kvxusblb/HidManagerBase.h"

namespace kvxusb::quenmark {

inline constexpr size_t kFrameBytes = 64;
inline constexpr size_t kDataOffset = 4;
inline constexpr size_t kDataBytes = kFrameBytes - kDataOffset;
inline constexpr size_t kSerialCharacters = 8;
inline constexpr size_t kConfigurationValues = 4;

using Frame = std::array<uint8_t, kFrameBytes>;
using SerialText = std::array<char, kSerialCharacters + 1>;
using ConfigurationValues = std::array<uint32_t, kConfigurationValues>;

// Byte 0 of every unsolicited report (an event, not an answer).
inline constexpr uint8_t kEventCommand = 0x83;
// Byte 1 of the microphone-status event.
inline constexpr uint8_t kMicrophoneStatusEvent = 1;

// Answer status byte values (anything else is success).
inline constexpr uint8_t kStatusNotSupported = 1;
inline constexpr uint8_t kStatusRejected = 2;

struct CommandPair {
  uint8_t command;
  uint8_t subCommand;
};

inline constexpr CommandPair kReadModelNumber{0x82, 1};
inline constexpr CommandPair kReadSerialNumber{0x82, 2};
inline constexpr CommandPair kReadFirmwareVersion{0x82, 3};
inline constexpr CommandPair kSetModelNumber{0x02, 1};
inline constexpr CommandPair kSetSerialNumber{0x02, 2};
inline constexpr CommandPair kResetToFactoryDefaults{0x01, 1};
inline constexpr CommandPair kSetConfiguration{0x01, 2};
inline constexpr CommandPair kGetConfiguration{0x81, 2};
inline constexpr CommandPair kUpgradeAllowed{0x03, 1};
inline constexpr CommandPair kFirmwareData{0x03, 2};

// ---- Requests --------------------------------------------------------------------------------

// The pair with zero data.
Frame Request(CommandPair pair);
// The model number big-endian in data 0-1 (the read answers it little-endian).
Frame SetModelNumberRequest(uint16_t model);
// The serial in data 0-7, zero-padded; none for a null text or one over 8 characters.
std::optional<Frame> SetSerialNumberRequest(const char* text);
// Data 0-3: 1 for each value that is greater than 0 as a signed number, else 0.
Frame SetConfigurationRequest(const ConfigurationValues& values);
// The image size little-endian in data 0-3.
Frame UpgradeAllowedRequest(uint32_t size);
// One 60-byte chunk of firmware in data 0-59.
Frame FirmwareDataRequest(const uint8_t (&chunk)[kDataBytes]);

// ---- Answers (the bytes after the report id) ---------------------------------------------------

// The answer is an event report that came instead of the answer.
bool IsEvent(const uint8_t* answer, size_t length);
// The answer echoes the request's command and sub-command.
bool EchoMatches(const Frame& request, const uint8_t* answer, size_t length);
// The status byte: 12 not supported, 36 rejected, 0 otherwise; 17 when the answer has none.
HidManagerError StatusOf(const uint8_t* answer, size_t length);
// 36 (rejected) refined by the permission answer's data 0: 1 -> 39, 6 -> 40, 7 -> 41, 8 -> 42;
// every other status unchanged.
HidManagerError RefineUpgradeRefusal(HidManagerError status, const uint8_t* answer, size_t length);

struct FirmwareVersion {
  uint8_t major;
  uint8_t minor;
};

// Data 0-1 little-endian.
std::optional<uint16_t> ModelNumberOf(const uint8_t* answer, size_t length);
// Data 0-7 as 8 characters, terminated.
std::optional<SerialText> SerialNumberOf(const uint8_t* answer, size_t length);
// Data 0 major, data 1 minor.
std::optional<FirmwareVersion> FirmwareVersionOf(const uint8_t* answer, size_t length);
// Data 0-3, one value each.
std::optional<ConfigurationValues> ConfigurationOf(const uint8_t* answer, size_t length);

// What a waited-for firmware chunk's answer says (data 0): 2 -> 2, 4 -> 3 (the device ends
// the upgrade as done), 5 -> 1, anything else 100 (go on); none when the answer has no data 0.
inline constexpr uint32_t kChunkAccepted = 100;
inline constexpr uint32_t kChunkUpgradeComplete = 3;
std::optional<uint32_t> ChunkResultOf(const uint8_t* answer, size_t length);

// ---- Input reports (report id in byte 0) -------------------------------------------------------

// The microphone status (report byte 5) of a microphone-status event; none for any other
// report and for a report too short to carry it.
std::optional<uint8_t> MicrophoneStatusOf(const uint8_t* report, size_t length);

}  // namespace kvxusb::quenmark
