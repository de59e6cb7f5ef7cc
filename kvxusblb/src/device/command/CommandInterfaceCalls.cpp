// The command channel's operations: each builds its request, runs one exchange and maps the
// answer.
#include <algorithm>
#include <cstring>

#include "CommonLib/Log.h"
#include "device/command/CommandInterface.h"
#include "device/command/ConfigurationRecord.h"
#include "families/handmicrophones/ModelChangeTable.h"

using kvxusb::CommandAnswer;
using kvxusb::CommandExchange;
using kvxusb::CommandPayload;
namespace requests = kvxusb::requests;
namespace answers = kvxusb::answers;

namespace {

template <typename Decoded>
HidManagerError Decode(HidManagerError status, const std::optional<CommandAnswer>& answer,
                       std::optional<Decoded> (*decoder)(const uint8_t*, size_t),
                       Decoded& decoded) {
  if (status != ERR_NONE) return status;
  const auto value = decoder(answer->Bytes().data(), answer->Bytes().size());
  if (!value) return ERR_READ_REPORT;
  decoded = *value;
  return ERR_NONE;
}

}  // namespace

// ---- Identity ----------------------------------------------------------------------------------

HidManagerError CommandInterface::SetZMRNumber(uint32_t model) {
  if (m_identity.premium) return ChangePremiumModel(model);
  if (model > 0xFFFF) return ERR_INVALID_PARAMETER;
  const HidManagerError status = WriteOnce(requests::SetModelNumber(static_cast<uint16_t>(model)));
  if (status == ERR_NONE) m_wZMRNumber = model;
  return status;
}

HidManagerError CommandInterface::ChangePremiumModel(uint32_t model) {
  const kvxusb::ModelChangeRow* row = kvxusb::FindModelChangeRow(model);
  if (row == nullptr) {
    KVX_LOG_ERROR_CODE(ERR_INVALID_PARAMETER, "Trying to set invalid ZMR number");
    return ERR_INVALID_PARAMETER;
  }
  const HidManagerError status = Exchange([&](CommandExchange& exchange) {
    if (const HidManagerError written = exchange.Write(kvxusb::ModelNumberCommand(*row))) {
      return written;
    }
    std::optional<CommandAnswer> answer;
    if (const HidManagerError queried =
            exchange.Query(requests::Plain(KVXUSB_CMD_GET_MODEL_INFO), answer)) {
      return queried;
    }
    if (const HidManagerError written = exchange.Write(kvxusb::ModelInfoCommand(*row, *answer))) {
      return written;
    }
    if (!m_identity.headset) return ERR_NONE;
    if (const HidManagerError queried =
            exchange.Query(requests::Plain(KVXUSB_CMD_GET_CONFIGURATION_96), answer)) {
      return queried;
    }
    return exchange.Write(kvxusb::Configuration96Command(*row, *answer));
  });
  if (status == ERR_NONE) m_wZMRNumber = model;
  return status;
}

HidManagerError CommandInterface::SetSerialNumber(const char* text) {
  if (text == nullptr) return ERR_INVALID_PARAMETER;
  // Exactly eight characters, zero-padded; a shorter text is never read past its end.
  const kvxusb::SerialText serial = kvxusb::SerialFromText(text);
  const HidManagerError status = WriteOnce(requests::SetSerial(serial));
  if (status == ERR_NONE) m_szSerialNumber = serial;
  return status;
}

HidManagerError CommandInterface::SendZMRInfo() {
  const HidManagerError status =
      WriteOnce(requests::SendModelInfo(static_cast<uint16_t>(m_wZMRNumber)));
  if (status != ERR_NONE) KVX_LOG_ERROR_CODE(status, "SendZMRInfo failed");
  return status;
}

HidManagerError CommandInterface::UpdateRCFirmwareVersion(uint16_t& remoteControl) {
  std::optional<CommandAnswer> answer;
  const HidManagerError status =
      QueryOnce(requests::Plain(KVXUSB_CMD_GET_FIRMWARE_VERSIONS), answer);
  if (status != ERR_NONE) return status;
  m_firmware.remoteControl = kvxusb::RemoteControlVersionOf(*answer);
  remoteControl = m_firmware.remoteControl;
  return ERR_NONE;
}

// ---- Plain commands ----------------------------------------------------------------------------

HidManagerError CommandInterface::SetTest(uint8_t value) {
  return WriteOnce(requests::Test(value));
}

HidManagerError CommandInterface::IdentifyDevice() {
  return WriteOnce(requests::Plain(KVXUSB_CMD_IDENTIFY));
}

HidManagerError CommandInterface::ResetToFactoryDefaults() {
  return WriteOnce(requests::Plain(KVXUSB_CMD_FACTORY_DEFAULTS));
}

HidManagerError CommandInterface::SetUpgradeMode() {
  return WriteOnce(requests::Plain(KVXUSB_CMD_UPGRADE_MODE));
}

HidManagerError CommandInterface::SetKeyboardMode(uint8_t mode) {
  return WriteOnce(requests::WithByte8(KVXUSB_CMD_SET_KEYBOARD_MODE, mode));
}

HidManagerError CommandInterface::SetTL2Mode(uint8_t mode) {
  return WriteOnce(requests::WithByte8(KVXUSB_CMD_SET_TL2_MODE, mode));
}

HidManagerError CommandInterface::WriteCodepage(uint8_t a, uint8_t b, uint8_t c) {
  return WriteOnce(requests::WriteCodepage(a, b, c));
}

HidManagerError CommandInterface::SetLED(uint32_t led, uint32_t offset, uint32_t state) {
  if (m_ledStates.Apply(led, offset, state) == kvxusb::LedStates::Update::Refused) return ERR_NONE;
  return WriteOnce(m_ledStates.Command());
}

// ---- Buttons -----------------------------------------------------------------------------------

HidManagerError CommandInterface::QueryButtonEvent(uint32_t button,
                                                   answers::ButtonEvent& event) {
  const auto query = requests::GetButtonEvent(button);
  if (!query) return ERR_INVALID_PARAMETER;
  std::optional<CommandAnswer> answer;
  return Decode(QueryOnce(*query, answer), answer, &answers::ButtonEventOf, event);
}

HidManagerError CommandInterface::GetButtonEvent(uint32_t button, uint32_t& event) {
  answers::ButtonEvent answered;
  const HidManagerError status = QueryButtonEvent(button, answered);
  if (status == ERR_NONE) event = answered.event;
  return status;
}

HidManagerError CommandInterface::GetBarcodeTriggerButton(uint32_t button, bool& trigger) {
  answers::ButtonEvent answered;
  const HidManagerError status = QueryButtonEvent(button, answered);
  if (status == ERR_NONE) trigger = answered.trigger;
  return status;
}

HidManagerError CommandInterface::SetButtonEvent(uint32_t button, uint32_t event) {
  if (!requests::SetButtonEvent(button, event, false)) return ERR_INVALID_PARAMETER;
  answers::ButtonEvent stored;
  if (const HidManagerError status = QueryButtonEvent(button, stored)) return status;
  if (stored.event == event) return ERR_NONE;
  return WriteBuilt(requests::SetButtonEvent(button, event, stored.trigger));
}

HidManagerError CommandInterface::SetBarcodeTriggerButton(uint32_t button, bool on) {
  answers::ButtonEvent stored;
  if (const HidManagerError status = QueryButtonEvent(button, stored)) return status;
  if (stored.trigger == on) return ERR_NONE;
  return WriteBuilt(requests::SetButtonEvent(button, stored.event, on));
}

template <typename Decoded>
HidManagerError CommandInterface::QueryButtonKeys(KVXUSB_CMD code, uint32_t button,
                                                  KeysDecoder<Decoded> decoder, Decoded& decoded) {
  const auto query = requests::GetButtonKeys(code, button);
  if (!query) return ERR_INVALID_PARAMETER;
  std::optional<CommandAnswer> answer;
  return Decode(QueryOnce(*query, answer), answer, decoder, decoded);
}

HidManagerError CommandInterface::GetButtonKeyboardEvent(uint32_t button,
                                                         requests::KeyValues& keys) {
  return QueryButtonKeys(KVXUSB_CMD_GET_KEYBOARD_EVENT, button, &answers::KeyboardEventOf, keys);
}

HidManagerError CommandInterface::SetButtonKeyboardEvent(uint32_t button,
                                                         const requests::KeyValues& keys) {
  return WriteBuilt(requests::SetKeyboardEvent(button, keys));
}

HidManagerError CommandInterface::GetButtonBrowserEvent(uint32_t button,
                                                        answers::BrowserEvent& event) {
  return QueryButtonKeys(KVXUSB_CMD_GET_BROWSER_EVENT, button, &answers::BrowserEventOf, event);
}

HidManagerError CommandInterface::SetButtonBrowserEvent(uint32_t button,
                                                        const requests::KeyValues& keys,
                                                        bool flag) {
  return WriteBuilt(requests::SetBrowserEvent(button, keys, flag));
}

HidManagerError CommandInterface::GetButtonNewModesEvent(uint32_t mode, uint32_t button,
                                                         answers::NewModesEvent& event) {
  if (!kvxusb::IsNewModesMode(mode)) return ERR_INVALID_PARAMETER;
  return QueryButtonKeys(kvxusb::GetNewModesEventCode(mode), button, &answers::NewModesEventOf,
                         event);
}

HidManagerError CommandInterface::SetButtonNewModesEvent(uint32_t mode, uint32_t button,
                                                         const requests::KeyValues& keys,
                                                         bool flag) {
  return WriteBuilt(requests::SetNewModesEvent(mode, button, keys, flag));
}

HidManagerError CommandInterface::GetLastButtonEvents(std::array<uint8_t, 8>& events) {
  std::optional<CommandAnswer> answer;
  return Decode(QueryOnce(requests::Plain(KVXUSB_CMD_GET_LAST_BUTTON_EVENTS), answer), answer,
                &answers::EightBytesOf, events);
}

// ---- Configuration and status ------------------------------------------------------------------

HidManagerError CommandInterface::QueryConfiguration(answers::Configuration& configuration) {
  std::optional<CommandAnswer> answer;
  return Decode(QueryOnce(requests::Plain(KVXUSB_CMD_GET_CONFIGURATION), answer), answer,
                &answers::ConfigurationOf, configuration);
}

HidManagerError CommandInterface::QueryByte(KVXUSB_CMD code, size_t index, uint8_t& value) {
  std::optional<CommandAnswer> answer;
  const HidManagerError status = QueryOnce(requests::Plain(code), answer);
  if (status == ERR_NONE) value = answer->Byte(index);
  return status;
}

HidManagerError CommandInterface::GetDeviceConfiguration(uint8_t& flags) {
  answers::Configuration configuration;
  const HidManagerError status = QueryConfiguration(configuration);
  if (status == ERR_NONE) flags = configuration.flags;
  return status;
}

HidManagerError CommandInterface::GetTrackballSensitivity(uint8_t& sensitivity) {
  return QueryByte(KVXUSB_CMD_GET_CONFIGURATION, 7, sensitivity);
}

HidManagerError CommandInterface::SetDeviceConfiguration(uint8_t flags) {
  answers::Configuration stored;
  if (const HidManagerError status = QueryConfiguration(stored)) return status;
  return WriteOnce(requests::SetConfiguration(0, 0, 0, stored.trackballSensitivity, flags));
}

HidManagerError CommandInterface::SetTrackballSensitivity(uint32_t sensitivity) {
  if (GetValidTrackBallSensitivity(sensitivity) != sensitivity) return ERR_INVALID_PARAMETER;
  answers::Configuration stored;
  if (const HidManagerError status = QueryConfiguration(stored)) return status;
  return WriteOnce(
      requests::SetConfiguration(0, 0, 0, static_cast<uint8_t>(sensitivity), stored.flags));
}

uint32_t CommandInterface::GetValidTrackBallSensitivity(uint32_t sensitivity) {
  return kvxusb::GetValidTrackBallSensitivity(sensitivity);
}

HidManagerError CommandInterface::GetKeyboardMode(uint8_t& mode) {
  return QueryByte(KVXUSB_CMD_GET_KEYBOARD_MODE, 8, mode);
}

HidManagerError CommandInterface::GetTL2Mode(uint8_t& mode) {
  return QueryByte(KVXUSB_CMD_GET_TL2_MODE, 8, mode);
}

HidManagerError CommandInterface::GetTrkballQuality(uint8_t& quality) {
  return QueryByte(KVXUSB_CMD_GET_TRACKBALL_QUALITY, 1, quality);
}

HidManagerError CommandInterface::GetDeviceStatus(KVXUSB_DeviceStatus& status) {
  std::optional<CommandAnswer> answer;
  return Decode(QueryOnce(requests::Plain(KVXUSB_CMD_GET_STATUS), answer), answer,
                &answers::DeviceStatusOf, status);
}

HidManagerError CommandInterface::ReadCodepage(uint8_t& a, uint8_t& b, uint8_t& c) {
  std::optional<CommandAnswer> answer;
  const HidManagerError status = Exchange([&](CommandExchange& exchange) {
    return exchange.QueryCodepage(requests::ReadCodepage(a), answer);
  });
  std::array<uint8_t, 3> values{};
  if (const HidManagerError decoded = Decode(status, answer, &answers::CodepageOf, values)) {
    return decoded;
  }
  a = values[0];
  b = values[1];
  c = values[2];
  return ERR_NONE;
}

HidManagerError CommandInterface::TransferSettings(uint8_t* block, size_t size) {
  if (block == nullptr) return ERR_INVALID_PARAMETER;
  const CommandPayload request = CommandPayload::FromBytes(block, size);
  return Exchange([&](CommandExchange& exchange) {
    std::optional<CommandAnswer> answer;
    const HidManagerError status = exchange.Query(request, answer);
    if (status == ERR_NONE) exchange.CopyLastAnswer(block, size);
    return status;
  });
}

// ---- Firmware ----------------------------------------------------------------------------------

HidManagerError CommandInterface::IsFWUpgradeAllowed(uint32_t size) {
  std::optional<CommandAnswer> answer;
  const HidManagerError status = QueryOnce(requests::UpgradeAllowed(size), answer);
  if (status != ERR_NONE) return status;
  return answers::UpgradeAllowedStatus(answer->Bytes().data(), answer->Bytes().size());
}

HidManagerError CommandInterface::TransferFWData(const CommandPayload& chunk,
                                                 bool waitForAcknowledgement) {
  return Exchange([&](CommandExchange& exchange) {
    return exchange.TransferFirmwareData(chunk, waitForAcknowledgement);
  });
}

HidManagerError CommandInterface::TransferChecksum() {
  std::optional<CommandAnswer> answer;
  const HidManagerError status = QueryOnce(requests::Plain(KVXUSB_CMD_CHECKSUM), answer);
  if (status != ERR_NONE) return status;
  return answers::ChecksumStatus(answer->Bytes().data(), answer->Bytes().size());
}

HidManagerError CommandInterface::GetFirmwareHistory(
    std::array<std::array<uint8_t, 8>, 8>& records, uint32_t& count) {
  return Exchange([&](CommandExchange& exchange) {
    return exchange.ReadFirmwareHistory(records, count);
  });
}

// ---- The third generation's configuration record -----------------------------------------------

namespace {

// Runs the query and hands its answer to `apply`; the query's status.
template <typename Apply>
HidManagerError QueryInto(CommandExchange& exchange, KVXUSB_CMD code, Apply apply) {
  std::optional<CommandAnswer> answer;
  if (const HidManagerError status = exchange.Query(requests::Plain(code), answer)) return status;
  apply(*answer);
  return ERR_NONE;
}

// Sends the answer to `query` back as `command` with byte `index` changed to `value`.
HidManagerError WriteBackChanged(CommandExchange& exchange, KVXUSB_CMD query, KVXUSB_CMD command,
                                 size_t index, uint32_t value) {
  std::optional<CommandAnswer> answer;
  if (const HidManagerError status = exchange.Query(requests::Plain(query), answer)) {
    return status;
  }
  CommandPayload changed = requests::AnswerAsCommand(command, *answer);
  changed.SetByte(index, static_cast<uint8_t>(value));
  return exchange.Write(changed);
}

}  // namespace

bool CommandInterface::HasConfigurationA4() const {
  return kvxusb::HasConfigurationA4(m_identity, m_firmware, GetProductId());
}

HidManagerError CommandInterface::GetDeviceConfigurationTL3(KVXUSB_DeviceConfiguration& record) {
  return Exchange([&](CommandExchange& exchange) {
    if (const HidManagerError status =
            QueryInto(exchange, KVXUSB_CMD_GET_CONFIGURATION, [&](const CommandAnswer& answer) {
              kvxusb::ApplyConfigurationAnswer(answer, record);
            })) {
      return status;
    }
    if (HasConfigurationA4()) {
      const auto takeA4 = [&](const CommandAnswer& answer) {
        record.dwConfigA4Byte8 = answer.Byte(8);
      };
      if (const HidManagerError status =
              QueryInto(exchange, KVXUSB_CMD_GET_CONFIGURATION_A4, takeA4)) {
        return status;
      }
    }
    if (!m_identity.premium) return ERR_NONE;
    return ReadPremiumConfiguration(exchange, record);
  });
}

HidManagerError CommandInterface::ReadPremiumConfiguration(CommandExchange& exchange,
                                                           KVXUSB_DeviceConfiguration& record) {
  if (const HidManagerError status =
          QueryInto(exchange, KVXUSB_CMD_GET_MODEL_INFO, [&](const CommandAnswer& answer) {
            record.dwModelInfoByte8 = answer.Byte(8);
          })) {
    return status;
  }
  if (!m_identity.premiumWireless) return ERR_NONE;
  if (const HidManagerError status =
          QueryInto(exchange, KVXUSB_CMD_GET_CONFIGURATION_2, [&](const CommandAnswer& answer) {
            kvxusb::ApplyConfiguration2Answer(answer, record);
          })) {
    return status;
  }
  if (!m_identity.headset && !m_identity.ptl5000) return ERR_NONE;
  if (const HidManagerError status =
          QueryInto(exchange, KVXUSB_CMD_GET_CONFIGURATION_A0, [&](const CommandAnswer& answer) {
            record.dwConfigA0Byte8 = answer.Byte(8);
          })) {
    return status;
  }
  if (m_identity.headset) {
    if (const HidManagerError status =
            QueryInto(exchange, KVXUSB_CMD_GET_CONFIGURATION_96, [&](const CommandAnswer& answer) {
              record.dwConfig96Byte1 = answer.Byte(1);
            })) {
      return status;
    }
  }
  if (!m_identity.ptl5000) return ERR_NONE;
  return QueryInto(exchange, KVXUSB_CMD_GET_CONFIGURATION_A5, [&](const CommandAnswer& answer) {
    kvxusb::ApplyConfigurationA5Answer(answer, record);
  });
}

HidManagerError CommandInterface::SetDeviceConfigurationTL3(
    const KVXUSB_DeviceConfiguration& record) {
  // Checked before anything is written: a refused record must leave the device as it was.
  if (const HidManagerError status = kvxusb::ValidateConfigurationRecord(record)) return status;
  return Exchange([&](CommandExchange& exchange) {
    if (m_identity.premium) {
      if (const HidManagerError status = WritePremiumConfiguration(exchange, record)) {
        return status;
      }
    }
    if (HasConfigurationA4()) {
      const auto a4 = requests::WithByte8(KVXUSB_CMD_SET_CONFIGURATION_A4,
                                          static_cast<uint8_t>(record.dwConfigA4Byte8));
      if (const HidManagerError status = exchange.Write(a4)) return status;
    }
    return exchange.Write(kvxusb::ConfigurationCommand(record));
  });
}

HidManagerError CommandInterface::WritePremiumConfiguration(
    CommandExchange& exchange, const KVXUSB_DeviceConfiguration& record) {
  if (const HidManagerError status = WriteBackChanged(exchange, KVXUSB_CMD_GET_MODEL_INFO,
                                                     KVXUSB_CMD_SET_MODEL_INFO, 8,
                                                     record.dwModelInfoByte8)) {
    return status;
  }
  if (!m_identity.premiumWireless) return ERR_NONE;
  if (const HidManagerError status = exchange.Write(kvxusb::Configuration2Command(record))) {
    return status;
  }
  if (m_identity.headset || m_identity.ptl5000) {
    const auto a0 = requests::WithByte8(KVXUSB_CMD_SET_CONFIGURATION_A0,
                                        static_cast<uint8_t>(record.dwConfigA0Byte8));
    if (const HidManagerError status = exchange.Write(a0)) return status;
  }
  if (m_identity.headset) {
    if (const HidManagerError status = WriteBackChanged(exchange, KVXUSB_CMD_GET_CONFIGURATION_96,
                                                       KVXUSB_CMD_SET_CONFIGURATION_96, 1,
                                                       record.dwConfig96Byte1)) {
      return status;
    }
  }
  if (!m_identity.ptl5000) return ERR_NONE;
  return exchange.Write(kvxusb::ConfigurationA5Command(record));
}
