#include "device/command/CommandAnswers.h"

namespace kvxusb::answers {

namespace {

requests::KeyValues KeysFromBytes876(const CommandAnswer& a, uint8_t byte6) {
  return requests::KeyValues{a.Byte(8), a.Byte(7), byte6};
}

HidManagerError ConfirmedOr(const uint8_t* data, size_t length, HidManagerError refused) {
  const auto answer = CommandAnswer::From(data, length);
  return answer && answer->Confirms() ? ERR_NONE : refused;
}

}  // namespace

std::optional<ButtonEvent> ButtonEventOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return ButtonEvent{static_cast<uint8_t>(a->Byte(8) & 0x7F), a->Bit(8, 7)};
}

std::optional<Configuration> ConfigurationOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return Configuration{a->Byte(1), a->Byte(4), a->Byte(5), a->Byte(6), a->Byte(7), a->Byte(8)};
}

std::optional<ModelInfo> ModelInfoOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return ModelInfo{a->Byte(1) != 0, a->Byte(2) != 0, a->Byte(4) != 0, a->Byte(8)};
}

std::optional<requests::KeyValues> KeyboardEventOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return KeysFromBytes876(*a, a->Byte(6));
}

std::optional<BrowserEvent> BrowserEventOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return BrowserEvent{KeysFromBytes876(*a, a->Byte(6)), a->Byte(4)};
}

std::optional<NewModesEvent> NewModesEventOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return NewModesEvent{KeysFromBytes876(*a, static_cast<uint8_t>(a->Byte(6) & 0x7F)),
                       a->Bit(6, 7)};
}

std::optional<SerialText> SerialOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return SerialFromAnswer(*a);
}

std::optional<uint16_t> ModelNumberOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return a->Word(7);
}

std::optional<KVXUSB_DeviceStatus> DeviceStatusOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  KVXUSB_DeviceStatus status = {};
  status.dwStatus[0] = a->Byte(1);
  status.dwStatus[1] = a->Byte(3);
  status.dwStatus[2] = a->Byte(5);
  status.dwStatus[3] = a->Byte(6);
  return status;
}

std::optional<uint8_t> ByteOf(const uint8_t* data, size_t length, size_t index) {
  const auto a = CommandAnswer::From(data, length);
  if (!a || index >= kCommandSize) return std::nullopt;
  return a->Byte(index);
}

std::optional<std::array<uint8_t, 3>> CodepageOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  return std::array<uint8_t, 3>{a->Byte(6), a->Byte(7), a->Byte(8)};
}

std::optional<std::array<uint8_t, 8>> EightBytesOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  std::array<uint8_t, 8> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = a->Byte(i + 1);
  return bytes;
}

std::optional<uint32_t> FirmwareHistoryCountOf(const uint8_t* data, size_t length) {
  const auto a = CommandAnswer::From(data, length);
  if (!a) return std::nullopt;
  const uint32_t count = a->Byte(8);
  return count < kFirmwareHistoryRecords ? count : kFirmwareHistoryRecords;
}

HidManagerError UpgradeAllowedStatus(const uint8_t* data, size_t length) {
  return ConfirmedOr(data, length, ERR_UPGRADE_NOT_ALLOWED);
}

HidManagerError ChecksumStatus(const uint8_t* data, size_t length) {
  return ConfirmedOr(data, length, ERR_DEVICE_NOT_OPEN);
}

HidManagerError AcknowledgementStatus(const uint8_t* data, size_t length) {
  return ConfirmedOr(data, length, ERR_DEVICE_NOT_OPEN);
}

}  // namespace kvxusb::answers
