// OlympusRMCmdInterface: the name and serial queries of the RM microphones.
#include "families/othermakers/OlympusRMCmdInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "device/command/CmdMutex.h"

namespace {

HidManagerError CopyText(const char* text, char* buffer, size_t size, const char* failure) {
  if (buffer == nullptr || size == 0) {
    KVX_LOG_ERROR("", failure);
    return ERR_INVALID_PARAMETER;
  }
  const size_t length = std::strlen(text);
  if (length >= size) {
    buffer[0] = '\0';
    KVX_LOG_ERROR("", failure);
    return ERR_INVALID_PARAMETER;
  }
  std::memcpy(buffer, text, length + 1);
  return ERR_NONE;
}

}  // namespace

OlympusRMCmdInterface::~OlympusRMCmdInterface() = default;

int OlympusRMCmdInterface::Initialize(const char* path, uint16_t productId) {
  KVX_TRACE("OlympusRMCmdInterface::Initialize");
  return GuardedCall(KVX_GUARD_SITE("Exception in OlympusRMCmdInterface::Initialize()"), 0,
                     [&]() -> int {
    KVX_LOG_PARAM("ProductID", "%u", productId);
    m_name.fill('\0');
    m_serial.fill('\0');
    if (path == nullptr || std::strlen(path) >= MAX_PATH) return 0;
    CmdMutex mutex(&m_hCmdMutex);
    if (!mutex.IsHeld()) return 0;
    if (!OpenHidDevice(path, 0)) return 0;
    m_bOpen = true;
    ReadIdentity();
    CloseHidDevice();
    m_bOpen = false;
    return 1;
  });
}

void OlympusRMCmdInterface::ReadIdentity() {
  using namespace olympusrm;
  if (Transfer(kQueryCommand, kNameSubCommand) != ERR_NONE ||
      !DecodeName(m_answer.data(), m_answer.size(), m_name)) {
    KVX_LOG_ERROR("", "Getting RM device name failed!");
  }
  if (Transfer(kQueryCommand, kSerialSubCommand) != ERR_NONE ||
      !DecodeSerial(m_answer.data(), m_answer.size(), m_serial)) {
    KVX_LOG_ERROR("", "Getting RM serial failed!");
  }
}

HidManagerError OlympusRMCmdInterface::GetDeviceName(char* buffer, size_t size) const {
  return CopyText(m_name.data(), buffer, size, "Copying RM device name failed!");
}

HidManagerError OlympusRMCmdInterface::GetSerialNumber(char* buffer, size_t size) const {
  return CopyText(m_serial.data(), buffer, size, "Copying RM serial failed!");
}

HidManagerError OlympusRMCmdInterface::Transfer(uint8_t command, uint8_t subCommand) {
  m_request = olympusrm::Request(command, subCommand);
  m_answer.fill(0);
  if (!WriteCustomData(m_request.data(), m_request.size())) return ERR_WRITE_REPORT;
  if (!ReadCustomData(m_answer.data(), m_answer.size())) return ERR_READ_REPORT;
  // The answer is the input report without its report id: a device with short reports never
  // fills the data bytes.
  const size_t reportLength = m_interface.inputReport.size();
  const size_t answered = std::min(m_answer.size(), reportLength > 0 ? reportLength - 1 : 0);
  switch (olympusrm::CheckAnswer(m_answer.data(), answered, command, subCommand)) {
    case olympusrm::AnswerCheck::TooShort:
      KVX_LOG_ERROR_CODE(answered, "RM answer too short");
      return ERR_READ_REPORT;
    case olympusrm::AnswerCheck::EchoMismatch:
      KVX_LOG_ERROR("", "Read from RM failed (cmd id written != cmd id read)");
      return ERR_READ_REPORT;
    case olympusrm::AnswerCheck::Matches:
      break;
  }
  KVX_LOG_INFO(fmt::format("RM Write-Read Transfer successful! cmd:{:#x} subcmd:{:#x}", command,
                           subCommand)
                   .c_str());
  return ERR_NONE;
}

int OlympusRMCmdInterface::ReadCustomData(uint8_t* buffer, size_t length) {
  if (buffer == nullptr) return 0;
  const std::vector<uint8_t>& report = m_interface.inputReport;
  // Kept aside: a re-send repeats exactly the request being answered.
  const std::vector<uint8_t> request = m_lastOutputReport;
  const ReadStyle style = {"RM ", kCancelledReadWaitMs};
  for (int blocked = 1;; ++blocked) {
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;
    switch (ReadInputReport(kAnswerWaitMs, style, &bytes, &error)) {
      case ReadOutcome::Completed:
        if (bytes != report.size() || report.empty()) {
          KVX_LOG_ERROR_CODE(bytes, "RM bytesRead != m_caps.InputReportByteLength");
          return 0;
        }
        if (report.size() - 1 <= length) {
          std::copy(report.begin() + 1, report.end(), buffer);
        } else {
          std::memset(buffer, 0, length);
        }
        return 1;
      case ReadOutcome::Failed:
        KVX_LOG_ERROR_CODE(error, "RM !readStatus");
        return 0;
      case ReadOutcome::Abandoned:
        return 0;
      case ReadOutcome::TimedOut:
        break;
    }
    KVX_LOG_INFO("Thread finished itself");
    if (blocked >= kMaxBlockedReads) {
      KVX_LOG_ERROR_CODE(blocked, "RM read blocked, giving up");
      return 0;
    }
    DWORD written = 0;
    DWORD resendError = ERROR_SUCCESS;
    if (request.empty() ||
        !WriteOutputReport(request.data(), static_cast<DWORD>(request.size()), &written,
                           &resendError) ||
        written != request.size()) {
      KVX_LOG_ERROR_CODE(resendError, "RM re-sending the request failed");
      return 0;
    }
  }
}
