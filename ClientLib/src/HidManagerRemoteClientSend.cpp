// The two send paths. The client-id form looks up the descriptor's channel under the
// dictionary lock; the channel form takes only the send lock, so the device-event path can use
// it from any thread without waiting for a dispatch.
#include <exception>
#include <mutex>
#include <vector>

#include "ClientLib/HidManagerRemoteClient.h"
#include "CommonLib/Log.h"
#include "HidManagerRemoteClientDetail.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace {

// The storage of the framed message, taken from a few kept for the next message and given back
// afterwards, so a stream of large answers (file chunks) does not allocate and free a buffer of
// their size for each one; the channel copies what it queues. The pool's lock is held only to
// take or give back storage, never while another lock is taken.
class FrameBuffer {
 public:
  FrameBuffer() {
    std::lock_guard<std::mutex> guard(PoolLock());
    auto& pool = Pool();
    if (!pool.empty()) {
      m_bytes.swap(pool.back());
      pool.pop_back();
    }
  }
  ~FrameBuffer() {
    if (m_bytes.capacity() > kLargestKept) return;
    try {
      std::lock_guard<std::mutex> guard(PoolLock());
      auto& pool = Pool();
      if (pool.size() < kBuffersKept) pool.push_back(std::move(m_bytes));
    } catch (...) {
      // Not kept: freed with this object.
    }
  }
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // The client id in wire order, then the message.
  void Frame(uint32_t clientId, const uint8_t* data, uint32_t size) {
    m_bytes.clear();
    m_bytes.reserve(RemoteProtocol::kClientIdSize + size);
    RemoteProtocol::AppendWire(m_bytes, clientId);
    RemoteProtocol::AppendBytes(m_bytes, data, size);
  }
  const uint8_t* data() const { return m_bytes.data(); }
  size_t size() const { return m_bytes.size(); }

 private:
  static constexpr size_t kBuffersKept = 4;
  static constexpr size_t kLargestKept = 1024 * 1024;
  static std::mutex& PoolLock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::vector<uint8_t>>& Pool() {
    static std::vector<std::vector<uint8_t>> pool;
    return pool;
  }
  std::vector<uint8_t> m_bytes;
};

}  // namespace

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
  FrameBuffer buffer;
  buffer.Frame(clientId, data, size);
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
