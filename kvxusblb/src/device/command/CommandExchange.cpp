#include "device/command/CommandExchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CommonLib/Log.h"
#include "device/command/CommandAnswers.h"

namespace kvxusb {

namespace {

constexpr const char* kWriteFailed = "WriteCustomData() failed (ERR_WRITE_REPORT)";
constexpr const char* kRepeatedReadFailed = "ReadCustomData() failed in repeated read";
constexpr const char* kInvalidAnswer = "ReadCustomData() failed (Invalid Parameter)";

void LogTransferSuccessful(uint8_t code) {
  char text[64];
  std::snprintf(text, sizeof(text), "Write-Read Transfer successful! cmd:%#x", code);
  KVX_LOG_INFO(text);
}

}  // namespace

bool CommandExchange::ReadOne(std::optional<CommandAnswer>& answer) {
  if (!m_transport.ReadAnswer(m_buffer)) return false;
  // A short answer reads as no answer: it fails validation instead of being read past its end.
  answer = CommandAnswer::From(m_buffer.data(), m_buffer.size());
  return true;
}

bool CommandExchange::WithinReadOver(uint32_t start) const {
  return static_cast<uint32_t>(m_transport.TickCount() - start) < kReadOverMs;
}

HidManagerError CommandExchange::Validate(const std::optional<CommandAnswer>& answer,
                                          uint8_t expected) {
  if (answer && answer->Code() == expected) return ERR_NONE;
  if (answer && answer->Code() == kBusyAnswerCode) return ERR_DEVICE_BUSY;
  KVX_LOG_ERROR_CODE(ERR_READ_REPORT, kInvalidAnswer);
  return ERR_READ_REPORT;
}

HidManagerError CommandExchange::Write(const CommandPayload& command) {
  if (m_transport.WriteCommand(command)) return ERR_NONE;
  KVX_LOG_ERROR_CODE(ERR_WRITE_REPORT, kWriteFailed);
  return ERR_WRITE_REPORT;
}

HidManagerError CommandExchange::Query(const CommandPayload& query,
                                       std::optional<CommandAnswer>& answer) {
  answer.reset();
  if (const HidManagerError status = Write(query)) return status;
  if (!ReadOne(answer)) return ERR_READ_REPORT;
  const uint32_t start = m_transport.TickCount();
  while (answer && IsUnsolicitedReport(answer->Code()) && WithinReadOver(start)) {
    KVX_LOG_INFO("Received button/status event instead of proper answer. Write and Read again");
    if (NeedsRewriteBeforeReread(m_versions)) {
      KVX_LOG_INFO("fw lower than 1.17, so write and read");
      if (!m_transport.WriteCommand(query)) {
        KVX_LOG_ERROR_CODE(ERR_WRITE_REPORT,
                           "WriteCustomData() failed (ERR_WRITE_REPORT) (in repeated write)");
        return ERR_WRITE_REPORT;
      }
    }
    KVX_LOG_INFO("read again");
    if (!ReadOne(answer)) {
      KVX_LOG_ERROR_CODE(ERR_READ_REPORT, kRepeatedReadFailed);
      return ERR_READ_REPORT;
    }
  }
  const HidManagerError status = Validate(answer, query.Code());
  if (status == ERR_NONE) LogTransferSuccessful(query.Code());
  return status;
}

HidManagerError CommandExchange::ReadSkipping(SkipRule skip, std::optional<CommandAnswer>& answer) {
  answer.reset();
  if (!ReadOne(answer)) return ERR_READ_REPORT;
  const uint32_t start = m_transport.TickCount();
  while (answer && skip(answer->Code()) && WithinReadOver(start)) {
    KVX_LOG_INFO("Received button/status event instead of proper answer. Read again");
    if (!ReadOne(answer)) {
      KVX_LOG_ERROR_CODE(ERR_READ_REPORT, kRepeatedReadFailed);
      return ERR_READ_REPORT;
    }
  }
  return ERR_NONE;
}

HidManagerError CommandExchange::QueryCodepage(const CommandPayload& query,
                                               std::optional<CommandAnswer>& answer) {
  if (const HidManagerError status = Write(query)) return status;
  if (const HidManagerError status = ReadSkipping(&IsReadOverReport, answer)) return status;
  return Validate(answer, kCodepageAnswerCode);
}

HidManagerError CommandExchange::TransferFirmwareData(const CommandPayload& chunk,
                                                      bool waitForAcknowledgement) {
  if (const HidManagerError status = Write(chunk)) return status;
  if (!waitForAcknowledgement) return ERR_NONE;
  std::optional<CommandAnswer> answer;
  if (const HidManagerError status = ReadSkipping(&IsReadOverReport, answer)) return status;
  if (!answer) return ERR_DEVICE_NOT_OPEN;
  return answers::AcknowledgementStatus(answer->Bytes().data(), kCommandSize);
}

HidManagerError CommandExchange::ReadFirmwareHistory(
    std::array<std::array<uint8_t, 8>, 8>& records, uint32_t& count) {
  std::optional<CommandAnswer> answer;
  if (const HidManagerError status = Query(CommandPayload(KVXUSB_CMD_GET_FIRMWARE_HISTORY), answer)) {
    return status;
  }
  count = *answers::FirmwareHistoryCountOf(answer->Bytes().data(), kCommandSize);
  for (auto& record : records) {
    if (const HidManagerError status = ReadSkipping(&IsHistoryReadOverReport, answer)) return status;
    if (const HidManagerError status = Validate(answer, KVXUSB_CMD_GET_FIRMWARE_HISTORY)) {
      return status;
    }
    record = *answers::EightBytesOf(answer->Bytes().data(), kCommandSize);
  }
  return ERR_NONE;
}

size_t CommandExchange::CopyLastAnswer(uint8_t* block, size_t size) const {
  if (block == nullptr || m_buffer.empty()) return 0;
  const size_t count = std::min(size, m_buffer.size());
  std::memcpy(block, m_buffer.data(), count);
  return count;
}

}  // namespace kvxusb
