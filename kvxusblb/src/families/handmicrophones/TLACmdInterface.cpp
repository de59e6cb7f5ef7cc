// TLACmdInterface: the exchange around each operation.
#include "families/handmicrophones/TLACmdInterface.h"

#include <cstring>

#include "CommonLib/Log.h"

namespace tla = kvxusb::tla;

TLACmdInterface::TLACmdInterface() : TLACmdInterface(MutexSettings()) {}

TLACmdInterface::TLACmdInterface(const MutexSettings& mutex) : m_mutexSettings(mutex) {}

TLACmdInterface::~TLACmdInterface() {
  KVX_TRACE("TLACmdInterface::~TLACmdInterface");
  Close();
  m_hCmdMutex.Reset();
}

// ---- Transport ---------------------------------------------------------------------------------

bool TLACmdInterface::WriteFrame(const Frame& request) {
  return WriteCustomData(request.data(), request.size()) != 0;
}

bool TLACmdInterface::ReadAnswer(std::vector<uint8_t>& answer) {
  const USHORT reportLength = GetCaps().InputReportByteLength;
  answer.assign(reportLength > 0 ? reportLength - 1u : 0u, 0);
  if (ReadCustomData(answer.data(), answer.size()) != 0) return true;
  KVX_LOG_ERROR("", "ReadCustomData() failed");
  return false;
}

uint32_t TLACmdInterface::TickCount() { return ::GetTickCount(); }

// ---- Exchange ----------------------------------------------------------------------------------

bool TLACmdInterface::OpenDevice() {
  Close();
  if (!OpenHidDevice(m_szPath, 0)) return false;
  m_bOpen = true;
  return true;
}

void TLACmdInterface::Close() {
  if (!m_bOpen) return;
  CloseHidDevice();
  m_bOpen = false;
}

HidManagerError TLACmdInterface::Exchange(const ExchangeBody& body) {
  const CmdMutexCalls& calls =
      m_mutexSettings.calls != nullptr ? *m_mutexSettings.calls : CmdMutexCalls::Win32();
  CmdMutex mutex(&m_hCmdMutex, m_mutexSettings.name, m_mutexSettings.waitMs, calls);
  if (const HidManagerError status = mutex.Status()) return status;
  if (!OpenDevice()) return ERR_DEVICE_NOT_OPEN;
  TlaExchange exchange(*this);
  const HidManagerError status = body(exchange);
  Close();
  return status;
}

HidManagerError TLACmdInterface::Query(const Frame& request, const AnswerDecoder& decode) {
  return Exchange([&](TlaExchange& exchange) {
    const HidManagerError status = exchange.ReadAndValidate(request);
    if (status != ERR_NONE) return status;
    if (!decode(exchange.Answer())) {
      KVX_LOG_ERROR_CODE(static_cast<uint32_t>(exchange.Answer().size()),
                         "the answer is too short for its data");
      return ERR_READ_REPORT;
    }
    return ERR_NONE;
  });
}

HidManagerError TLACmdInterface::Command(const Frame& request) {
  return Exchange([&](TlaExchange& exchange) { return exchange.Write(request); });
}

// ---- Initialisation ----------------------------------------------------------------------------

int TLACmdInterface::Initialize(const char* path) {
  KVX_TRACE("TLACmdInterface::Initialize");
  if (path == nullptr || strnlen(path, sizeof(m_szPath)) >= sizeof(m_szPath)) return 0;
  std::memcpy(m_szPath, path, std::strlen(path) + 1);
  return Exchange([](TlaExchange&) { return ERR_NONE; }) == ERR_NONE ? 1 : 0;
}

std::unique_ptr<TLACmdInterface> TLACmdInterface::SecondChannel() const {
  auto channel = std::make_unique<TLACmdInterface>(m_mutexSettings);
  std::memcpy(channel->m_szPath, m_szPath, sizeof(m_szPath));
  return channel;
}

// ---- Identity ----------------------------------------------------------------------------------

HidManagerError TLACmdInterface::GetZMRNumber(uint16_t& model) {
  return Query(tla::Request(tla::command::kGetModelNumber), [&](const std::vector<uint8_t>& a) {
    const auto number = tla::ModelNumberOf(a.data(), a.size());
    if (number) model = *number;
    return number.has_value();
  });
}

HidManagerError TLACmdInterface::SetZMRNumber(uint16_t model) {
  return Command(tla::SetModelNumberRequest(model));
}

HidManagerError TLACmdInterface::GetSerialNumber(tla::SerialText& serial) {
  return Query(tla::Request(tla::command::kGetSerialNumber), [&](const std::vector<uint8_t>& a) {
    const auto read = tla::SerialNumberOf(a.data(), a.size());
    if (read) serial = *read;
    return read.has_value();
  });
}

HidManagerError TLACmdInterface::SetSerialNumber(const char* text) {
  const auto request = tla::SetSerialNumberRequest(text);
  if (!request) return ERR_INVALID_PARAMETER;
  return Command(*request);
}

HidManagerError TLACmdInterface::GetFirmwareVersion(tla::FirmwareVersion& version) {
  return Query(tla::Request(tla::command::kGetFirmwareVersion),
               [&](const std::vector<uint8_t>& a) {
                 const auto read = tla::FirmwareVersionOf(a.data(), a.size());
                 if (read) version = *read;
                 return read.has_value();
               });
}

// ---- LEDs, buttons, identify -------------------------------------------------------------------

HidManagerError TLACmdInterface::SetLED(uint32_t led, uint32_t kind, uint32_t state) {
  if (m_ledStates.Apply(led, kind, state) == tla::TlaLedStates::Update::Refused) return ERR_NONE;
  return Command(m_ledStates.Command());
}

HidManagerError TLACmdInterface::GetButtonEvent(uint8_t button, tla::ButtonEvent& event) {
  return Query(tla::GetButtonEventRequest(button), [&](const std::vector<uint8_t>& a) {
    const auto read = tla::ButtonEventOf(a.data(), a.size());
    if (read) event = *read;
    return read.has_value();
  });
}

HidManagerError TLACmdInterface::SetButtonEvent(uint8_t button, uint8_t event) {
  if (button >= tla::kFirstInvalidButton) return ERR_INVALID_PARAMETER;
  tla::ButtonEvent current{};
  const HidManagerError read = GetButtonEvent(button, current);
  if (read != ERR_NONE) return read;
  if (current.event == event) return ERR_NONE;
  return Command(*tla::SetButtonEventRequest(button, event, current.flag));
}

HidManagerError TLACmdInterface::IdentifyDevice() {
  return Command(tla::Request(tla::command::kIdentifyDevice));
}

// ---- Configuration and status ------------------------------------------------------------------

HidManagerError TLACmdInterface::GetDeviceConfiguration(KVXUSB_DeviceConfiguration& record) {
  return Query(tla::Request(tla::command::kGetConfiguration),
               [&](const std::vector<uint8_t>& a) {
                 return tla::ApplyConfigurationAnswer(a.data(), a.size(), record);
               });
}

HidManagerError TLACmdInterface::SetDeviceConfiguration(const KVXUSB_DeviceConfiguration& record) {
  const auto request = tla::SetConfigurationRequest(record);
  if (!request) return ERR_INVALID_PARAMETER;
  return Command(*request);
}

HidManagerError TLACmdInterface::GetDeviceStatus(tla::DeviceStatus& status) {
  return Query(tla::Request(tla::command::kGetDeviceStatus), [&](const std::vector<uint8_t>& a) {
    const auto read = tla::DeviceStatusOf(a.data(), a.size());
    if (read) status = *read;
    return read.has_value();
  });
}

HidManagerError TLACmdInterface::SetTest(const char* text) {
  const auto request = tla::SetTestRequest(text);
  if (!request) return ERR_INVALID_PARAMETER;
  return Command(*request);
}

// ---- Firmware upgrade --------------------------------------------------------------------------

HidManagerError TLACmdInterface::IsFWUpgradeAllowed() {
  HidManagerError allowed = ERR_UPGRADE_NOT_ALLOWED;
  const HidManagerError status = Query(
      tla::Request(tla::command::kUpgradeAllowed), [&](const std::vector<uint8_t>& a) {
        const auto read = tla::UpgradeAllowedOf(a.data(), a.size());
        if (read) allowed = *read;
        return read.has_value();
      });
  return status != ERR_NONE ? status : allowed;
}

HidManagerError TLACmdInterface::SendFirmwareChunk(const uint8_t* chunk, size_t size) {
  return Command(tla::FirmwareDataRequest(chunk, size));
}

HidManagerError TLACmdInterface::Checksum() {
  HidManagerError confirmed = ERR_DEVICE_NOT_OPEN;
  const HidManagerError status =
      Query(tla::Request(tla::command::kChecksum), [&](const std::vector<uint8_t>& a) {
        const auto read = tla::ChecksumOf(a.data(), a.size());
        if (read) confirmed = *read;
        return read.has_value();
      });
  return status != ERR_NONE ? status : confirmed;
}
