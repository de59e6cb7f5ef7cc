// QuenmarkCmdInterface: the exchange around each operation and the identity read at
// initialisation.
#include "families/deskmicrophones/QuenmarkCmdInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CommonLib/Log.h"

namespace quenmark = kvxusb::quenmark;

namespace {

void LogFormatted(const char* format, unsigned first, unsigned second = 0) {
  char text[64];
  std::snprintf(text, sizeof(text), format, first, second);
  KVX_LOG_INFO(text);
}

}  // namespace

QuenmarkCmdInterface::QuenmarkCmdInterface() : QuenmarkCmdInterface(Settings()) {}

QuenmarkCmdInterface::QuenmarkCmdInterface(const Settings& settings) : m_settings(settings) {}

QuenmarkCmdInterface::~QuenmarkCmdInterface() {
  KVX_TRACE("QuenmarkCmdInterface::~QuenmarkCmdInterface");
  Close();
  m_hCmdMutex.Reset();
}

// ---- Transport ---------------------------------------------------------------------------------

bool QuenmarkCmdInterface::WriteFrame(const Frame& request) {
  return WriteCustomData(request.data(), request.size()) != 0;
}

bool QuenmarkCmdInterface::ReadAnswer(std::vector<uint8_t>& answer) {
  const USHORT reportLength = GetCaps().InputReportByteLength;
  answer.assign(reportLength > 0 ? reportLength - 1u : 0u, 0);
  return ReadCustomData(answer.data(), answer.size()) != 0;
}

uint32_t QuenmarkCmdInterface::TickCount() { return ::GetTickCount(); }

// ---- Exchange ----------------------------------------------------------------------------------

bool QuenmarkCmdInterface::OpenDevice() {
  Close();
  if (!OpenHidDevice(m_szPath, 0)) return false;
  m_bOpen = true;
  return true;
}

void QuenmarkCmdInterface::Close() {
  if (!m_bOpen) return;
  CloseHidDevice();
  m_bOpen = false;
}

HidManagerError QuenmarkCmdInterface::Exchange(const ExchangeBody& body) {
  const CommandInterface::MutexSettings& mutexSettings = m_settings.mutex;
  const CmdMutexCalls& calls =
      mutexSettings.calls != nullptr ? *mutexSettings.calls : CmdMutexCalls::Win32();
  CmdMutex mutex(&m_hCmdMutex, mutexSettings.name, mutexSettings.waitMs, calls);
  if (const HidManagerError status = mutex.Status()) return status;
  if (!OpenDevice()) return ERR_DEVICE_NOT_OPEN;
  QuenmarkExchange exchange(*this);
  const HidManagerError status = body(exchange);
  Close();
  return status;
}

HidManagerError QuenmarkCmdInterface::ReadInto(QuenmarkExchange& exchange, const Frame& request,
                                               const AnswerDecoder& decode) {
  const HidManagerError status = exchange.Transfer(request);
  if (status != ERR_NONE) return status;
  if (decode && !decode(exchange.Answer())) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(exchange.Answer().size()),
                       "the answer is too short for its data");
    return ERR_READ_REPORT;
  }
  return ERR_NONE;
}

HidManagerError QuenmarkCmdInterface::Query(const Frame& request, const AnswerDecoder& decode) {
  return Exchange(
      [&](QuenmarkExchange& exchange) { return ReadInto(exchange, request, decode); });
}

HidManagerError QuenmarkCmdInterface::Command(const Frame& request) {
  return Query(request, nullptr);
}

// ---- Initialisation ----------------------------------------------------------------------------

std::unique_ptr<QuenmarkCmdInterface> QuenmarkCmdInterface::SecondChannel() const {
  auto channel = std::make_unique<QuenmarkCmdInterface>(m_settings);
  std::memcpy(channel->m_szPath, m_szPath, sizeof(m_szPath));
  channel->m_firmwareMajor = m_firmwareMajor;
  channel->m_firmwareMinor = m_firmwareMinor;
  channel->m_wZMRNumber = m_wZMRNumber;
  channel->m_szSerialNumber = m_szSerialNumber;
  return channel;
}

int QuenmarkCmdInterface::Initialize(const char* path) {
  KVX_TRACE("QuenmarkCmdInterface::Initialize");
  if (path == nullptr || strnlen(path, sizeof(m_szPath)) >= sizeof(m_szPath)) return 0;
  std::memcpy(m_szPath, path, std::strlen(path) + 1);
  const HidManagerError status = Exchange([&](QuenmarkExchange& exchange) {
    ReadFirmwareVersion(exchange);
    ReadModelNumber(exchange);
    ReadSerialNumber(exchange);
    return ERR_NONE;
  });
  if (status != ERR_NONE) return 0;
  KVX_LOG_INFO("Successfully initialized CmdInterface");
  LogFormatted("ZMR number: %d", m_wZMRNumber);
  LogFormatted("FW version: %d.%d", m_firmwareMajor, m_firmwareMinor);
  return 1;
}

void QuenmarkCmdInterface::ReadFirmwareVersion(QuenmarkExchange& exchange) {
  ReadInto(exchange, quenmark::Request(quenmark::kReadFirmwareVersion),
           [&](const std::vector<uint8_t>& answer) {
             const auto version = quenmark::FirmwareVersionOf(answer.data(), answer.size());
             if (!version) return false;
             m_firmwareMajor = version->major;
             m_firmwareMinor = version->minor;
             return true;
           });
}

void QuenmarkCmdInterface::ReadModelNumber(QuenmarkExchange& exchange) {
  uint16_t model = 0;
  const AnswerDecoder decode = [&](const std::vector<uint8_t>& answer) {
    const auto number = quenmark::ModelNumberOf(answer.data(), answer.size());
    if (number) model = *number;
    return number.has_value();
  };
  const Frame request = quenmark::Request(quenmark::kReadModelNumber);
  if (ReadInto(exchange, request, decode) != ERR_NONE || model == 0) {
    ::Sleep(m_settings.retryWaitMs);
    KVX_LOG_INFO("Trying again to get ZMR Number...");
    if (ReadInto(exchange, request, decode) != ERR_NONE) {
      KVX_LOG_VALUE("Second attempt getting ZMR failed!", "%u", static_cast<unsigned>(model));
    }
  }
  m_wZMRNumber = model;
}

void QuenmarkCmdInterface::ReadSerialNumber(QuenmarkExchange& exchange) {
  const AnswerDecoder decode = [&](const std::vector<uint8_t>& answer) {
    const auto serial = quenmark::SerialNumberOf(answer.data(), answer.size());
    if (serial) m_szSerialNumber = *serial;
    return serial.has_value();
  };
  const Frame request = quenmark::Request(quenmark::kReadSerialNumber);
  if (ReadInto(exchange, request, decode) == ERR_NONE) return;
  ::Sleep(m_settings.retryWaitMs);
  KVX_LOG_INFO("Trying again to get Serial number...");
  if (ReadInto(exchange, request, decode) != ERR_NONE) {
    KVX_LOG_ERROR("", "Second attempt getting serial failed!");
  }
}

// ---- Stored values -----------------------------------------------------------------------------

HidManagerError QuenmarkCmdInterface::GetSerialNumber(char* buffer, size_t size) const {
  const size_t length = strnlen(m_szSerialNumber.data(), m_szSerialNumber.size());
  if (buffer == nullptr || size <= length) return ERR_INVALID_PARAMETER;
  std::memcpy(buffer, m_szSerialNumber.data(), length);
  buffer[length] = '\0';
  return ERR_NONE;
}

// ---- Commands ----------------------------------------------------------------------------------

HidManagerError QuenmarkCmdInterface::SetZMRNumber(uint16_t model) {
  const HidManagerError status = Command(quenmark::SetModelNumberRequest(model));
  if (status == ERR_NONE) m_wZMRNumber = model;
  return status;
}

HidManagerError QuenmarkCmdInterface::SetSerialNumber(const char* text) {
  const auto request = quenmark::SetSerialNumberRequest(text);
  if (!request) return ERR_INVALID_PARAMETER;
  const HidManagerError status = Command(*request);
  if (status == ERR_NONE) {
    m_szSerialNumber = {};
    std::memcpy(m_szSerialNumber.data(), request->data() + quenmark::kDataOffset,
                quenmark::kSerialCharacters);
  }
  return status;
}

HidManagerError QuenmarkCmdInterface::SetDeviceConfiguration(
    const quenmark::ConfigurationValues& values) {
  return Command(quenmark::SetConfigurationRequest(values));
}

HidManagerError QuenmarkCmdInterface::GetDeviceConfiguration(
    quenmark::ConfigurationValues& values) {
  return Query(quenmark::Request(quenmark::kGetConfiguration),
               [&](const std::vector<uint8_t>& answer) {
                 const auto read = quenmark::ConfigurationOf(answer.data(), answer.size());
                 if (read) values = *read;
                 return read.has_value();
               });
}

HidManagerError QuenmarkCmdInterface::ResetToFactoryDefaults() {
  return Command(quenmark::Request(quenmark::kResetToFactoryDefaults));
}

HidManagerError QuenmarkCmdInterface::IsFWUpgradeAllowed(uint32_t size) {
  return Exchange([&](QuenmarkExchange& exchange) {
    const HidManagerError status = exchange.Transfer(quenmark::UpgradeAllowedRequest(size));
    const std::vector<uint8_t>& answer = exchange.Answer();
    return quenmark::RefineUpgradeRefusal(status, answer.data(), answer.size());
  });
}

HidManagerError QuenmarkCmdInterface::SetTest(uint8_t* block) {
  if (block == nullptr) return ERR_INVALID_PARAMETER;
  Frame request = {};
  std::memcpy(request.data(), block, request.size());
  std::vector<uint8_t> answer;
  const HidManagerError status = Exchange([&](QuenmarkExchange& exchange) {
    const HidManagerError transferred = exchange.Transfer(request);
    answer = exchange.Answer();
    return transferred;
  });
  // What was read replaces the block, never more than its 64 bytes.
  std::memset(block, 0, request.size());
  if (!answer.empty()) std::memcpy(block, answer.data(), std::min(answer.size(), request.size()));
  return status;
}

uint32_t QuenmarkCmdInterface::UpgradeFirmware(const Frame& request, bool wait) {
  uint32_t result = QuenmarkExchange::kChunkFailed;
  Exchange([&](QuenmarkExchange& exchange) {
    result = exchange.SendFirmwareChunk(request, wait);
    return ERR_NONE;
  });
  return result;
}
