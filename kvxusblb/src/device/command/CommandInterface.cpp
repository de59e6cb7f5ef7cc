// The command channel: the exchange around each operation, the transport under the protocol's
// rules, and the identification at initialisation.
#include "device/command/CommandInterface.h"

#include <cstdio>
#include <cstring>

#include "CommonLib/Log.h"
#include "kvxusblb/HidHolders.h"
#include "kvxusblb/HidSystem.h"

using kvxusb::CommandAnswer;
using kvxusb::CommandExchange;
namespace requests = kvxusb::requests;

namespace {

constexpr uint32_t kFamilyWithoutFirmwareQuery = 2;
constexpr size_t kUsbSerialCharacters = MAX_PATH;

void LogFormatted(const char* format, unsigned first, unsigned second = 0) {
  char text[64];
  std::snprintf(text, sizeof(text), format, first, second);
  KVX_LOG_INFO(text);
}

void LogVersionWhenPresent(const char* format, unsigned major, unsigned minor) {
  if (major != 0 || minor != 0) LogFormatted(format, major, minor);
}

}  // namespace

CommandInterface::CommandInterface() : CommandInterface(MutexSettings()) {}

CommandInterface::CommandInterface(const MutexSettings& mutex) : m_mutexSettings(mutex) {}

CommandInterface::~CommandInterface() {
  CloseDevice();
  m_hCmdMutex.Reset();
}

// ---- Transport ---------------------------------------------------------------------------------

bool CommandInterface::WriteCommand(const kvxusb::CommandPayload& command) {
  return WriteCustomData(command.Data(), kvxusb::CommandPayload::Size()) != 0;
}

bool CommandInterface::ReadAnswer(std::vector<uint8_t>& answer) {
  const USHORT reportLength = GetCaps().InputReportByteLength;
  answer.assign(reportLength > 0 ? reportLength - 1u : 0u, 0);
  return ReadCustomData(answer.data(), answer.size()) != 0;
}

uint32_t CommandInterface::TickCount() { return ::GetTickCount(); }

// ---- Exchange ----------------------------------------------------------------------------------

bool CommandInterface::OpenDevice() {
  CloseDevice();
  if (!OpenHidDevice(m_szPath, 0)) return false;
  m_bOpen = true;
  return true;
}

void CommandInterface::CloseDevice() {
  if (!m_bOpen) return;
  CloseHidDevice();
  m_bOpen = false;
}

bool CommandInterface::CanCarryFrame() const {
  return GetCaps().InputReportByteLength >= kFrameReportLength &&
         GetCaps().OutputReportByteLength >= kFrameReportLength;
}

HidManagerError CommandInterface::Exchange(const ExchangeBody& body) {
  const CmdMutexCalls& calls =
      m_mutexSettings.calls != nullptr ? *m_mutexSettings.calls : CmdMutexCalls::Win32();
  CmdMutex mutex(&m_hCmdMutex, m_mutexSettings.name, m_mutexSettings.waitMs, calls);
  if (const HidManagerError status = mutex.Status()) return status;
  if (!OpenDevice()) return ERR_DEVICE_NOT_OPEN;
  if (!CanCarryFrame()) {
    KVX_LOG_ERROR("", "the device's reports can't carry a command");
    return ERR_FAILURE;
  }
  CommandExchange exchange(*this, m_firmware);
  const HidManagerError status = body(exchange);
  if (status == ERR_NONE) CloseDevice();
  return status;
}

HidManagerError CommandInterface::QueryOnce(const kvxusb::CommandPayload& query,
                                            std::optional<CommandAnswer>& answer) {
  return Exchange([&](CommandExchange& exchange) { return exchange.Query(query, answer); });
}

HidManagerError CommandInterface::WriteOnce(const kvxusb::CommandPayload& command) {
  return Exchange([&](CommandExchange& exchange) { return exchange.Write(command); });
}

HidManagerError CommandInterface::WriteBuilt(
    const std::optional<kvxusb::CommandPayload>& command) {
  if (!command) return ERR_INVALID_PARAMETER;
  return WriteOnce(*command);
}

// ---- Initialisation ----------------------------------------------------------------------------

int CommandInterface::Initialize(const char* path, uint32_t familyHint) {
  if (path == nullptr) return 0;
  ::strncpy_s(m_szPath, sizeof(m_szPath), path, _TRUNCATE);
  const HidManagerError status = Exchange([&](CommandExchange& exchange) {
    IdentifyVariant(exchange);
    ReadVersionsAndNumbers(exchange, familyHint);
    return ERR_NONE;
  });
  if (status != ERR_NONE) {
    CloseDevice();
    return 0;
  }
  KVX_LOG_INFO("Successfully initialized CmdInterface");
  LogIdentity();
  return 1;
}

std::unique_ptr<CommandInterface> CommandInterface::SecondChannel() const {
  auto channel = std::make_unique<CommandInterface>(m_mutexSettings);
  ::strncpy_s(channel->m_szPath, sizeof(channel->m_szPath), m_szPath, _TRUNCATE);
  channel->m_identity = m_identity;
  channel->m_wZMRNumber = m_wZMRNumber;
  channel->m_szSerialNumber = m_szSerialNumber;
  channel->m_firmware = m_firmware;
  return channel;
}

void CommandInterface::IdentifyVariant(CommandExchange& exchange) {
  std::optional<CommandAnswer> answer;
  // IsTessalinePremium.
  if (exchange.Query(requests::Plain(KVXUSB_CMD_GET_CONFIGURATION), answer) != ERR_NONE) return;
  const auto configuration =
      kvxusb::answers::ConfigurationOf(answer->Bytes().data(), answer->Bytes().size());
  m_identity.premium = configuration->IsPremium();
  m_identity.advancedFlags = configuration->advancedFlags;
  if (!m_identity.premium) return;
  // IsTessalinePremiumTouch, IsTessalinePremiumAir, IsRistova: one flag of 0x8B each.
  const auto modelInfo = [&]() -> std::optional<kvxusb::answers::ModelInfo> {
    if (exchange.Query(requests::Plain(KVXUSB_CMD_GET_MODEL_INFO), answer) != ERR_NONE) return {};
    return kvxusb::answers::ModelInfoOf(answer->Bytes().data(), answer->Bytes().size());
  };
  const auto touch = modelInfo();
  m_identity.premiumTouch = touch && touch->touch;
  if (!m_identity.premiumTouch) return;
  const auto wireless = modelInfo();
  m_identity.premiumWireless = wireless && wireless->wireless;
  if (!m_identity.premiumWireless) return;
  const auto headset = modelInfo();
  m_identity.headset = headset && headset->headset;
  ReadUSBSerialForDeviceIdentification();
}

void CommandInterface::ReadUSBSerialForDeviceIdentification() {
  kvxusb::ScopedDeviceFile file(kvxusb::HidSystem().CreateFileA(
      m_szPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, 0, nullptr));
  m_identity.ptl5000 = false;
  if (!file.IsValid()) return;
  wchar_t serial[kUsbSerialCharacters] = {};
  const ULONG bytes = sizeof(serial) - sizeof(wchar_t);  // the last character stays the end
  if (!kvxusb::HidSystem().HidD_GetSerialNumberString(file, serial, bytes)) {
    return;
  }
  m_identity.ptl5000 = kvxusb::IsPtl5000SerialString(serial, wcsnlen(serial, kUsbSerialCharacters));
}

void CommandInterface::ReadVersionsAndNumbers(CommandExchange& exchange, uint32_t familyHint) {
  std::optional<CommandAnswer> answer;
  const kvxusb::CommandPayload versionsQuery = requests::Plain(KVXUSB_CMD_GET_FIRMWARE_VERSIONS);
  if (familyHint != kFamilyWithoutFirmwareQuery &&
      exchange.Query(versionsQuery, answer) == ERR_NONE) {
    kvxusb::ApplyFirmwareVersions(m_identity, *answer, m_firmware);
  }
  if (exchange.Query(requests::Plain(kvxusb::ModelNumberQuery(m_identity)), answer) == ERR_NONE) {
    m_wZMRNumber = kvxusb::ModelNumberFromAnswer(m_identity, *answer);
  }
  if (exchange.Query(requests::Plain(KVXUSB_CMD_GET_SERIAL), answer) == ERR_NONE) {
    m_szSerialNumber = kvxusb::SerialFromAnswer(*answer);
  }
  if ((m_identity.advancedFlags & kvxusb::kAdvancedFlagBridge) != 0 &&
      exchange.Query(versionsQuery, answer) == ERR_NONE) {
    kvxusb::ApplyBridgeVersions(*answer, m_firmware);
  }
}

void CommandInterface::LogIdentity() const {
  LogFormatted("ZMR number: %d", m_wZMRNumber);
  LogFormatted("FW version: %d.%d", m_firmware.major, m_firmware.minor);
  LogVersionWhenPresent("FW version PAB: %d.%d", m_firmware.bridgeMajor, m_firmware.bridgeMinor);
  LogVersionWhenPresent("FW version Dock: %d.%d", m_firmware.dock >> 8, m_firmware.dock & 0xFF);
  LogVersionWhenPresent("FW version Mobile: %d.%d", m_firmware.mobile >> 8,
                        m_firmware.mobile & 0xFF);
  LogVersionWhenPresent("FW version RC: %d.%d", m_firmware.remoteControl >> 8,
                        m_firmware.remoteControl & 0xFF);
  LogVersionWhenPresent("FW version TLAmbient Mobile: %d.%d", m_firmware.ambientMobile1,
                        m_firmware.ambientMobile2);
}
