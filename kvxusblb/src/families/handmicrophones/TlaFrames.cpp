#include "families/handmicrophones/TlaFrames.h"

#include <cstring>

namespace kvxusb::tla {

namespace {

// Where each request/answer byte 1..14 lives in the record, and whether the set sends it as
// 0/1. The widths are the record's (u32 or u16).
struct ConfigurationField {
  size_t offset;
  size_t width;
  bool flag;
};

constexpr ConfigurationField kConfigurationFields[kConfigurationBytes] = {
    {0, 4, false},  {4, 4, true},   {8, 4, true},   {12, 4, true},  {16, 4, true},
    {20, 4, true},  {24, 4, true},  {28, 4, true},  {32, 2, false}, {34, 2, false},
    {36, 2, false}, {40, 4, false}, {56, 2, false}, {48, 4, true},
};

uint32_t ReadField(const KVXUSB_DeviceConfiguration& record, const ConfigurationField& field) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  if (field.width == 2) {
    uint16_t value;
    std::memcpy(&value, bytes + field.offset, sizeof(value));
    return value;
  }
  uint32_t value;
  std::memcpy(&value, bytes + field.offset, sizeof(value));
  return value;
}

void WriteField(KVXUSB_DeviceConfiguration& record, const ConfigurationField& field,
                uint8_t value) {
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  if (field.width == 2) {
    const uint16_t wide = value;
    std::memcpy(bytes + field.offset, &wide, sizeof(wide));
  } else {
    const uint32_t wide = value;
    std::memcpy(bytes + field.offset, &wide, sizeof(wide));
  }
}

Frame TextRequest(uint8_t command, const char* text, size_t limit) {
  Frame frame = Request(command);
  for (size_t i = 0; i < limit && text[i] != '\0'; ++i) frame[1 + i] = static_cast<uint8_t>(text[i]);
  return frame;
}

}  // namespace

bool IsEventReport(uint8_t first) {
  return first == 0x80 || first == 0x85 || first == 0x9D || first == 0x9E;
}

Frame Request(uint8_t command) {
  Frame frame{};
  frame[0] = command;
  return frame;
}

Frame SetModelNumberRequest(uint16_t model) {
  Frame frame = Request(command::kSetModelNumber);
  frame[1] = static_cast<uint8_t>(model >> 8);
  frame[2] = static_cast<uint8_t>(model & 0xFF);
  return frame;
}

std::optional<Frame> SetSerialNumberRequest(const char* text) {
  if (text == nullptr) return std::nullopt;
  return TextRequest(command::kSetSerialNumber, text, kSerialCharacters);
}

Frame LedRequest(uint8_t stateByte1, uint8_t stateByte2) {
  Frame frame = Request(command::kSetLed);
  frame[1] = stateByte1;
  frame[2] = stateByte2;
  return frame;
}

Frame GetButtonEventRequest(uint8_t button) {
  Frame frame = Request(command::kGetButtonEvent);
  frame[1] = button;
  return frame;
}

std::optional<Frame> SetButtonEventRequest(uint8_t button, uint8_t event, bool flag) {
  if (button >= kFirstInvalidButton) return std::nullopt;
  Frame frame = Request(command::kSetButtonEvent);
  frame[1] = button;
  frame[2] = static_cast<uint8_t>(event + (flag ? 128 : 0));
  return frame;
}

std::optional<Frame> SetConfigurationRequest(const KVXUSB_DeviceConfiguration& record) {
  if (!IsConfigurationValid(record)) return std::nullopt;
  Frame frame = Request(command::kSetConfiguration);
  const auto bytes = ConfigurationBytesOf(record);
  std::memcpy(frame.data() + 1, bytes.data(), bytes.size());
  return frame;
}

Frame FirmwareDataRequest(const uint8_t* chunk, size_t size) {
  Frame frame = Request(command::kFirmwareData);
  if (size > kChunkBytes) size = kChunkBytes;
  if (size > 0) std::memcpy(frame.data() + 1, chunk, size);
  return frame;
}

std::optional<Frame> SetTestRequest(const char* text) {
  if (text == nullptr) return std::nullopt;
  return TextRequest(command::kSetTest, text, kTestTextCharacters);
}

std::optional<uint16_t> ModelNumberOf(const uint8_t* answer, size_t size) {
  if (size < 3) return std::nullopt;
  return static_cast<uint16_t>((answer[1] << 8) | answer[2]);
}

std::optional<SerialText> SerialNumberOf(const uint8_t* answer, size_t size) {
  if (size < 1 + kSerialCharacters) return std::nullopt;
  SerialText serial{};
  std::memcpy(serial.data(), answer + 1, kSerialCharacters);
  return serial;
}

std::optional<FirmwareVersion> FirmwareVersionOf(const uint8_t* answer, size_t size) {
  if (size < 3) return std::nullopt;
  return FirmwareVersion{answer[1], answer[2]};
}

std::optional<ButtonEvent> ButtonEventOf(const uint8_t* answer, size_t size) {
  if (size < 2) return std::nullopt;
  const uint8_t value = answer[1];
  if (value > 127) return ButtonEvent{static_cast<uint8_t>(value - 128), true};
  return ButtonEvent{value, false};
}

std::optional<DeviceStatus> DeviceStatusOf(const uint8_t* answer, size_t size) {
  if (size < 6) return std::nullopt;
  return DeviceStatus{answer[1], answer[3], answer[5]};
}

bool IsReady(const DeviceStatus& status) {
  return status.field0 != 2 && status.field0 != 3 && status.field1 == 0;
}

std::optional<HidManagerError> UpgradeAllowedOf(const uint8_t* answer, size_t size) {
  if (size < 2) return std::nullopt;
  return answer[1] == 0 ? ERR_NONE : ERR_UPGRADE_NOT_ALLOWED;
}

std::optional<HidManagerError> ChecksumOf(const uint8_t* answer, size_t size) {
  if (size < 2) return std::nullopt;
  return answer[1] == 1 ? ERR_DEVICE_NOT_OPEN : ERR_NONE;
}

bool IsConfigurationValid(const KVXUSB_DeviceConfiguration& record) {
  if (record.dwTrackballSensitivity != 255 && record.dwTrackballSensitivity >= 3) return false;
  return record.wConfigByte6 < 256 && record.wConfig2Byte5 < 256 && record.wConfig2Byte7 < 256 &&
         record.wConfig2Byte6 < 256;
}

std::array<uint8_t, kConfigurationBytes> ConfigurationBytesOf(
    const KVXUSB_DeviceConfiguration& record) {
  std::array<uint8_t, kConfigurationBytes> bytes{};
  for (size_t i = 0; i < kConfigurationBytes; ++i) {
    const uint32_t value = ReadField(record, kConfigurationFields[i]);
    bytes[i] = kConfigurationFields[i].flag ? (value != 0 ? 1 : 0) : static_cast<uint8_t>(value);
  }
  return bytes;
}

bool ApplyConfigurationAnswer(const uint8_t* answer, size_t size,
                              KVXUSB_DeviceConfiguration& record) {
  if (size < 1 + kConfigurationBytes) return false;
  for (size_t i = 0; i < kConfigurationBytes; ++i) {
    WriteField(record, kConfigurationFields[i], answer[1 + i]);
  }
  return true;
}

std::optional<ReportButtons> ReportButtonsOf(const uint8_t* report, size_t length) {
  if (length < 4) return std::nullopt;
  return ReportButtons{report[3], report[2]};
}

std::vector<StatusChange> ApplyStatusReport(DeviceStatus& stored, const uint8_t* report,
                                            size_t length) {
  std::vector<StatusChange> changes;
  if (length < 7) return changes;
  if (report[2] != stored.field0) {
    stored.field0 = report[2];
    changes.push_back({KVXUSB_STATUS_FIELD0_CHANGED, stored.field0, false, false});
  }
  if (report[4] != stored.field1) {
    stored.field1 = report[4];
    changes.push_back({KVXUSB_STATUS_FIELD1_CHANGED, stored.field1, stored.field1 != 0, false});
  }
  if (report[5] != 0) changes.push_back({KVXUSB_STATUS_GAP, 0, false, false});
  if (report[6] != stored.field2) {
    stored.field2 = report[6];
    changes.push_back({KVXUSB_STATUS_FIELD2_CHANGED, stored.field2, false, false});
  }
  return changes;
}

}  // namespace kvxusb::tla
