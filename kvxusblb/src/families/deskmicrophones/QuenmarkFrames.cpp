#include "families/deskmicrophones/QuenmarkFrames.h"

#include <cstring>

namespace kvxusb::quenmark {

namespace {

constexpr size_t kStatusByte = 2;
constexpr size_t kReportEventKindByte = 2;
constexpr size_t kReportMicrophoneStatusByte = 5;

// The answer holds data bytes 0..count-1.
bool HasData(size_t length, size_t count) { return length >= kDataOffset + count; }

uint8_t Data(const uint8_t* answer, size_t index) { return answer[kDataOffset + index]; }

}  // namespace

Frame Request(CommandPair pair) {
  Frame frame = {};
  frame[0] = pair.command;
  frame[1] = pair.subCommand;
  return frame;
}

Frame SetModelNumberRequest(uint16_t model) {
  Frame frame = Request(kSetModelNumber);
  frame[kDataOffset] = static_cast<uint8_t>(model >> 8);
  frame[kDataOffset + 1] = static_cast<uint8_t>(model & 0xFF);
  return frame;
}

std::optional<Frame> SetSerialNumberRequest(const char* text) {
  if (text == nullptr) return std::nullopt;
  const size_t length = strnlen(text, kSerialCharacters + 1);
  if (length > kSerialCharacters) return std::nullopt;
  Frame frame = Request(kSetSerialNumber);
  std::memcpy(frame.data() + kDataOffset, text, length);
  return frame;
}

Frame SetConfigurationRequest(const ConfigurationValues& values) {
  Frame frame = Request(kSetConfiguration);
  for (size_t i = 0; i < values.size(); ++i) {
    frame[kDataOffset + i] = static_cast<int32_t>(values[i]) > 0 ? 1 : 0;
  }
  return frame;
}

Frame UpgradeAllowedRequest(uint32_t size) {
  Frame frame = Request(kUpgradeAllowed);
  for (size_t i = 0; i < 4; ++i) frame[kDataOffset + i] = static_cast<uint8_t>(size >> (8 * i));
  return frame;
}

Frame FirmwareDataRequest(const uint8_t (&chunk)[kDataBytes]) {
  Frame frame = Request(kFirmwareData);
  std::memcpy(frame.data() + kDataOffset, chunk, kDataBytes);
  return frame;
}

bool IsEvent(const uint8_t* answer, size_t length) {
  return answer != nullptr && length >= 1 && answer[0] == kEventCommand;
}

bool EchoMatches(const Frame& request, const uint8_t* answer, size_t length) {
  return answer != nullptr && length >= 2 && answer[0] == request[0] && answer[1] == request[1];
}

HidManagerError StatusOf(const uint8_t* answer, size_t length) {
  if (answer == nullptr || length <= kStatusByte) return ERR_READ_REPORT;
  switch (answer[kStatusByte]) {
    case kStatusNotSupported:
      return ERR_NOT_SUPPORTED;
    case kStatusRejected:
      return ERR_DEVICE_BUSY;
    default:
      return ERR_NONE;
  }
}

HidManagerError RefineUpgradeRefusal(HidManagerError status, const uint8_t* answer,
                                     size_t length) {
  if (status != ERR_DEVICE_BUSY || answer == nullptr || !HasData(length, 1)) return status;
  switch (Data(answer, 0)) {
    case 1:
      return ERR_UPGRADE_RUNNING;
    case 6:
      return ERR_UPGRADE_REFUSED_6;
    case 7:
      return ERR_UPGRADE_REFUSED_7;
    case 8:
      return ERR_UPGRADE_REFUSED_8;
    default:
      return status;
  }
}

std::optional<uint16_t> ModelNumberOf(const uint8_t* answer, size_t length) {
  if (answer == nullptr || !HasData(length, 2)) return std::nullopt;
  return static_cast<uint16_t>(Data(answer, 0) | (Data(answer, 1) << 8));
}

std::optional<SerialText> SerialNumberOf(const uint8_t* answer, size_t length) {
  if (answer == nullptr || !HasData(length, kSerialCharacters)) return std::nullopt;
  SerialText serial = {};
  std::memcpy(serial.data(), answer + kDataOffset, kSerialCharacters);
  return serial;
}

std::optional<FirmwareVersion> FirmwareVersionOf(const uint8_t* answer, size_t length) {
  if (answer == nullptr || !HasData(length, 2)) return std::nullopt;
  return FirmwareVersion{Data(answer, 0), Data(answer, 1)};
}

std::optional<ConfigurationValues> ConfigurationOf(const uint8_t* answer, size_t length) {
  if (answer == nullptr || !HasData(length, kConfigurationValues)) return std::nullopt;
  ConfigurationValues values = {};
  for (size_t i = 0; i < values.size(); ++i) values[i] = Data(answer, i);
  return values;
}

std::optional<uint32_t> ChunkResultOf(const uint8_t* answer, size_t length) {
  if (answer == nullptr || !HasData(length, 1)) return std::nullopt;
  switch (Data(answer, 0)) {
    case 2:
      return 2u;
    case 4:
      return kChunkUpgradeComplete;
    case 5:
      return 1u;
    default:
      return kChunkAccepted;
  }
}

std::optional<uint8_t> MicrophoneStatusOf(const uint8_t* report, size_t length) {
  if (report == nullptr || length <= kReportMicrophoneStatusByte) return std::nullopt;
  if (report[1] != kEventCommand || report[kReportEventKindByte] != kMicrophoneStatusEvent) {
    return std::nullopt;
  }
  return report[kReportMicrophoneStatusByte];
}

}  // namespace kvxusb::quenmark
