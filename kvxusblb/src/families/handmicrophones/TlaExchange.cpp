#include "families/handmicrophones/TlaExchange.h"

#include "CommonLib/Log.h"

namespace kvxusb::tla {

namespace {
bool IsEventAnswer(const std::vector<uint8_t>& answer) {
  return !answer.empty() && IsEventReport(answer[0]);
}
}  // namespace

HidManagerError TlaExchange::Write(const Frame& request) {
  if (m_transport.WriteFrame(request)) return ERR_NONE;
  KVX_LOG_ERROR("", "WriteCustomData() failed (ERR_WRITE_REPORT)");
  return ERR_WRITE_REPORT;
}

bool TlaExchange::SkipEvents() {
  const uint32_t start = m_transport.TickCount();
  while (IsEventAnswer(m_answer) && m_transport.TickCount() - start < kEventFilterMs) {
    KVX_LOG_INFO("Received button/status event instead of proper answer. Write and Read again");
    if (!m_transport.ReadAnswer(m_answer)) {
      KVX_LOG_ERROR("", "ReadCustomData() failed in repeated read");
      return false;
    }
  }
  return true;
}

HidManagerError TlaExchange::ReadAndValidate(const Frame& request) {
  m_answer.clear();
  const HidManagerError written = Write(request);
  if (written != ERR_NONE) return written;
  if (!m_transport.ReadAnswer(m_answer)) return ERR_READ_REPORT;
  if (!SkipEvents()) return ERR_READ_REPORT;
  if (!m_answer.empty() && m_answer[0] == request[0]) return ERR_NONE;
  if (!m_answer.empty() && m_answer[0] == kBusyAnswer) return ERR_DEVICE_BUSY;
  KVX_LOG_ERROR("", "ReadCustomData() failed (Invalid Parameter)");
  return ERR_READ_REPORT;
}

}  // namespace kvxusb::tla
