// A remote client whose channel is a list in memory: every message WriteToChannel receives is
// kept, in order, with its channel index. Writes can be made to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ClientLib/HidManagerRemoteClient.h"

namespace clienttest {

struct WrittenMessage {
  uint32_t channel = 0;
  std::vector<uint8_t> bytes;
};

class RecordingRemoteClient : public HidManagerRemoteClient {
 public:
  explicit RecordingRemoteClient(std::optional<uint64_t> participantContextId = std::nullopt)
      : HidManagerRemoteClient(participantContextId) {}
  ~RecordingRemoteClient() override { StopSending(); }

  bool WriteToChannel(uint32_t clientChannelId, const uint8_t* data, uint32_t size) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_WriteCalls;
    if (m_FailWrites) return false;
    m_Messages.push_back(WrittenMessage{clientChannelId, std::vector<uint8_t>(data, data + size)});
    m_Changed.notify_all();
    return true;
  }

  // The bytes of a packet handed over as the channel layer does.
  bool Receive(const std::vector<uint8_t>& packet) {
    return ProcessMessageFromRemoteServer(2, packet.empty() ? nullptr : packet.data(),
                                          static_cast<uint32_t>(packet.size()));
  }

  std::vector<WrittenMessage> Messages() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages;
  }
  std::vector<uint8_t> LastMessage() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages.empty() ? std::vector<uint8_t>() : m_Messages.back().bytes;
  }
  size_t MessageCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages.size();
  }
  int WriteCalls() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_WriteCalls;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Messages.clear();
    m_WriteCalls = 0;
  }
  void FailWrites(bool fail) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_FailWrites = fail;
  }
  // Waits until at least `count` messages were written; false on time-out.
  bool WaitForMessages(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Messages.size() >= count; });
  }

 private:
  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<WrittenMessage> m_Messages;
  int m_WriteCalls = 0;
  bool m_FailWrites = false;
};

}  // namespace clienttest
