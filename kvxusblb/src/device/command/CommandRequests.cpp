#include "device/command/CommandRequests.h"

#include "kvxusblb/HidManagerEnums.h"

namespace kvxusb::requests {

namespace {

constexpr uint8_t kFlagBit = 0x80;

bool IsButton(uint32_t button) { return button < KVXUSB_BUTTON_LIMIT; }
// Values that share their byte with a flag in bit 7.
bool FitsBesideFlag(uint32_t value) { return value < kFlagBit; }
bool FitsByte(uint32_t value) { return value <= 0xFF; }
bool KeysFitBytes(const KeyValues& keys) {
  return FitsByte(keys.first) && FitsByte(keys.second) && FitsByte(keys.third);
}

uint8_t ByteOf(uint32_t value) { return static_cast<uint8_t>(value); }
uint8_t WithFlag(uint32_t value, bool flag) { return ByteOf(value | (flag ? kFlagBit : 0u)); }

// Keyboard and browser assignments carry the first key value last.
CommandPayload WithKeysReversed(CommandPayload payload, uint32_t button, const KeyValues& keys) {
  return payload.SetByte(5, ByteOf(button))
      .SetByte(6, ByteOf(keys.third))
      .SetByte(7, ByteOf(keys.second))
      .SetByte(8, ByteOf(keys.first));
}

}  // namespace

CommandPayload Plain(KVXUSB_CMD code) { return CommandPayload(code); }

CommandPayload WithByte8(KVXUSB_CMD code, uint8_t value) {
  return CommandPayload(code).SetByte(8, value);
}

std::optional<CommandPayload> GetButtonEvent(uint32_t button) {
  if (!IsButton(button)) return std::nullopt;
  return WithByte8(KVXUSB_CMD_GET_BUTTON_EVENT, ByteOf(button));
}

std::optional<CommandPayload> SetButtonEvent(uint32_t button, uint32_t event, bool trigger) {
  if (!IsButton(button) || !FitsBesideFlag(event)) return std::nullopt;
  return CommandPayload(KVXUSB_CMD_SET_BUTTON_EVENT)
      .SetByte(7, ByteOf(button))
      .SetByte(8, WithFlag(event, trigger));
}

std::optional<CommandPayload> GetButtonKeys(KVXUSB_CMD code, uint32_t button) {
  if (!IsButton(button)) return std::nullopt;
  return CommandPayload(code).SetByte(5, ByteOf(button));
}

std::optional<CommandPayload> SetKeyboardEvent(uint32_t button, const KeyValues& keys) {
  if (!IsButton(button) || !KeysFitBytes(keys)) return std::nullopt;
  return WithKeysReversed(CommandPayload(KVXUSB_CMD_SET_KEYBOARD_EVENT), button, keys);
}

std::optional<CommandPayload> SetBrowserEvent(uint32_t button, const KeyValues& keys, bool flag) {
  if (!IsButton(button) || !KeysFitBytes(keys)) return std::nullopt;
  return WithKeysReversed(CommandPayload(KVXUSB_CMD_SET_BROWSER_EVENT), button, keys)
      .SetByte(4, flag ? 1 : 0);
}

std::optional<CommandPayload> SetNewModesEvent(uint32_t mode, uint32_t button,
                                               const KeyValues& keys, bool flag) {
  if (!IsNewModesMode(mode) || !IsButton(button) || !FitsBesideFlag(keys.first) ||
      !KeysFitBytes(keys)) {
    return std::nullopt;
  }
  return CommandPayload(SetNewModesEventCode(mode))
      .SetByte(5, ByteOf(button))
      .SetByte(6, WithFlag(keys.first, flag))
      .SetByte(7, ByteOf(keys.second))
      .SetByte(8, ByteOf(keys.third));
}

CommandPayload SetLed(uint8_t byte6, uint8_t byte7, uint8_t byte8) {
  return CommandPayload(KVXUSB_CMD_SET_LED).SetByte(6, byte6).SetByte(7, byte7).SetByte(8, byte8);
}

CommandPayload WriteCodepage(uint8_t a, uint8_t b, uint8_t c) {
  return CommandPayload(KVXUSB_CMD_CODEPAGE).SetByte(6, a).SetByte(7, b).SetByte(8, c);
}

CommandPayload ReadCodepage(uint8_t a) {
  return CommandPayload(KVXUSB_CMD_CODEPAGE).SetByte(6, 0xFF).SetByte(7, a);
}

CommandPayload SetSerial(const SerialText& serial) {
  CommandPayload payload(KVXUSB_CMD_SET_SERIAL);
  for (size_t i = 0; i < kSerialCharacters; ++i) {
    payload.SetByte(i + 1, static_cast<uint8_t>(serial[i]));
  }
  return payload;
}

CommandPayload SetModelNumber(uint16_t model) {
  return CommandPayload(KVXUSB_CMD_SET_MODEL_NUMBER).SetWord(7, model);
}

CommandPayload SendModelInfo(uint16_t model) {
  return CommandPayload(KVXUSB_CMD_SEND_MODEL_INFO).SetWord(7, model);
}

CommandPayload FirmwareData(const uint8_t (&chunk)[8]) {
  CommandPayload payload(KVXUSB_CMD_FIRMWARE_DATA);
  for (size_t i = 0; i < 8; ++i) payload.SetByte(i + 1, chunk[i]);
  return payload;
}

CommandPayload UpgradeAllowed(uint32_t size) {
  return CommandPayload(KVXUSB_CMD_UPGRADE_ALLOWED).SetLong(5, size);
}

CommandPayload Test(uint8_t value) { return CommandPayload(KVXUSB_CMD_TEST).SetByte(1, value); }

CommandPayload SetConfiguration(uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7,
                                uint8_t flags) {
  return CommandPayload(KVXUSB_CMD_SET_CONFIGURATION)
      .SetByte(4, byte4)
      .SetByte(5, byte5)
      .SetByte(6, byte6)
      .SetByte(7, byte7)
      .SetByte(8, flags);
}

CommandPayload SetConfiguration2(uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8) {
  return CommandPayload(KVXUSB_CMD_SET_CONFIGURATION_2)
      .SetByte(5, byte5)
      .SetByte(6, byte6)
      .SetByte(7, byte7)
      .SetByte(8, byte8);
}

CommandPayload SetConfigurationA5(uint8_t byte5, uint8_t byte7, uint8_t byte8) {
  return CommandPayload(KVXUSB_CMD_SET_CONFIGURATION_A5)
      .SetByte(5, byte5)
      .SetByte(7, byte7)
      .SetByte(8, byte8);
}

CommandPayload AnswerAsCommand(KVXUSB_CMD code, const CommandAnswer& answer) {
  return CommandPayload::FromBytes(answer.Bytes().data(), kCommandSize).SetByte(0, code);
}

}  // namespace kvxusb::requests
