// The two send paths. The client-id form looks up the descriptor's channel under the
// dictionary lock; the channel form takes only the send lock, so the device-event path can use
// it from any thread without waiting for a dispatch.
#include <exception>
#include <mutex>
#include <vector>

#include "ClientLib/HidManagerRemoteClient.h"
#include "CommonLib/Log.h"
#include "HidManagerRemoteClientDetail.h"
#include "RemoteProtocol/IncomingMessage.h"

bool HidManagerRemoteClient::SendToServer(uint32_t clientId, const uint8_t* data, uint32_t size) {
  KVX_TRACE("HidManagerRemoteClient::SendToServer");
  KVX_LOG_PARAM("clientId", "%u", clientId);
  KVX_LOG_PARAM("bufferSize", "%u", size);
  uint32_t clientChannelId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_DictionaryLock);
    auto found = m_ClientDictionary.find(clientId);
    if (found == m_ClientDictionary.end()) {
      KVX_LOG_ERROR_CODE(clientId, "ClientId not found");
      return false;
    }
    clientChannelId = found->second->ClientChannelId();
  }
  return SendToServer(clientId, clientChannelId, data, size);
}

bool HidManagerRemoteClient::SendToServer(uint32_t clientId, uint32_t clientChannelId,
                                          const uint8_t* data, uint32_t size) {
  KVX_TRACE("HidManagerRemoteClient::SendToServer");
  KVX_LOG_PARAM("clientId", "%u", clientId);
  KVX_LOG_PARAM("clientChannelId", "%u", clientChannelId);
  KVX_LOG_PARAM("bufferSize", "%u", size);
  if (data == nullptr) size = 0;
  // A message and its client id leave in one write, so that responses and events of
  // different threads never interleave inside a message.
  std::vector<uint8_t> buffer = RemoteProtocol::FrameChannelMessage(clientId, data, size);
  bool written = false;
  {
    std::lock_guard<std::mutex> lock(m_SendLock);
    if (m_SendingStopped) {
      KVX_LOG_ERROR_CODE(clientId, "remote client is shutting down: message not sent");
      return false;
    }
    written = WriteToChannel(clientChannelId, buffer.data(), static_cast<uint32_t>(buffer.size()));
  }
  if (!written) KVX_LOG_ERROR_CODE(clientId, "write to channel failed");
  return written;
}

void HidManagerRemoteClient::StopSending() {
  std::lock_guard<std::mutex> lock(m_SendLock);
  m_SendingStopped = true;
}
