#include "families/deskmicrophones/QuenmarkExchange.h"

#include <cstdio>

#include "CommonLib/Log.h"

namespace kvxusb::quenmark {

bool QuenmarkExchange::FilterAsyncEvents() {
  const uint32_t start = m_transport.TickCount();
  while (IsEvent(m_answer.data(), m_answer.size()) &&
         m_transport.TickCount() - start < kEventFilterMs) {
    KVX_LOG_INFO("Received async event instead of proper answer. Read again");
    if (!m_transport.ReadAnswer(m_answer)) {
      KVX_LOG_ERROR("", "Read from device failed in repeated read during FilterAsyncEvents");
      return false;
    }
  }
  return true;
}

HidManagerError QuenmarkExchange::Transfer(const Frame& request) {
  m_answer.clear();
  if (!m_transport.WriteFrame(request)) return ERR_WRITE_REPORT;
  if (!m_transport.ReadAnswer(m_answer)) return ERR_READ_REPORT;
  if (!FilterAsyncEvents()) return ERR_READ_REPORT;
  if (!EchoMatches(request, m_answer.data(), m_answer.size())) {
    KVX_LOG_ERROR("", "Read from device failed (cmd id written != cmd id read)");
    return ERR_READ_REPORT;
  }
  const HidManagerError status = StatusOf(m_answer.data(), m_answer.size());
  if (status == ERR_NOT_SUPPORTED) {
    KVX_LOG_ERROR("", "FW returned status TLM_STATUS_NOTSUPPORTED");
  } else if (status == ERR_DEVICE_BUSY) {
    KVX_LOG_ERROR("", "FW returned status TLM_STATUS_REJECTED");
  } else if (status == ERR_NONE) {
    char text[64];
    std::snprintf(text, sizeof(text), "Write-Read Transfer successful! cmd:%#x subcmd:%#x",
                  static_cast<unsigned>(request[0]), static_cast<unsigned>(request[1]));
    KVX_LOG_INFO(text);
  }
  return status;
}

uint32_t QuenmarkExchange::SendFirmwareChunk(const Frame& request, bool wait) {
  m_answer.clear();
  if (!m_transport.WriteFrame(request)) {
    KVX_LOG_ERROR("", "WriteCustomData failed in QuenmarkCmdInterface::UpgradeFirmware");
    return kChunkFailed;
  }
  if (!wait) return kChunkAccepted;
  if (!m_transport.ReadAnswer(m_answer)) {
    KVX_LOG_ERROR("", "ReadCustomData failed in QuenmarkCmdInterface::UpgradeFirmware");
    return kChunkFailed;
  }
  if (!FilterAsyncEvents()) return kChunkFailed;
  if (!EchoMatches(request, m_answer.data(), m_answer.size())) {
    KVX_LOG_ERROR("", "Read from device failed in QuenmarkCmdInterface::UpgradeFirmware "
                      "(cmd id written != cmd id read)");
    return kChunkFailed;
  }
  return ChunkResultOf(m_answer.data(), m_answer.size()).value_or(kChunkFailed);
}

}  // namespace kvxusb::quenmark
