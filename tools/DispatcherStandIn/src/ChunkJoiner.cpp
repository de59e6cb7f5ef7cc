#include "ChunkJoiner.h"

#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "RemoteProtocol/HandshakeRecords.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace {

using namespace RemoteProtocol;

constexpr uint16_t kDeviceEventId = ToWire(HidManagerRemoteMethodId::DeviceEvent);
constexpr uint64_t kDeviceEventSize = 298;

// The answer to a first-generation request carries the method's fixed content; every other
// plain answer (unknown id, request too short) is the bare head.
uint64_t PlainAnswerLength(uint16_t methodId) {
  const RemoteMethodInfo* method = HidManagerRemoteMethods::Find(methodId);
  const bool hasContent = method != nullptr && IsPlainKind(method->kind);
  return kClientIdSize + kMessageHeadSize + (hasContent ? method->responseSize : 0);
}

}  // namespace

ChunkJoiner::ChunkJoiner(size_t chunkSize, size_t maxMessageSize)
    : m_chunkSize(chunkSize == 0 ? 1 : chunkSize), m_maxMessageSize(maxMessageSize) {}

std::optional<uint64_t> ChunkJoiner::AnnouncedLength(const uint8_t* data, size_t size) {
  if (size < kClientIdSize) return std::nullopt;
  if (ReadWire<uint32_t>(data) == kHandshakeClientId) {
    return kClientIdSize + sizeof(RemoteHandshakeResponse);
  }
  if (size < kClientIdSize + sizeof(uint16_t)) return std::nullopt;
  const uint16_t methodId = ReadWire<uint16_t>(data + kClientIdSize);
  if (methodId == RemoteContainerMessage::kMethodId) {
    if (size < kClientIdSize + kMessageHeadSize) return std::nullopt;
    return uint64_t{kClientIdSize} + kMessageHeadSize + ReadWire<uint32_t>(data + kClientIdSize + 2);
  }
  if (methodId == kDeviceEventId) return kClientIdSize + kDeviceEventSize;
  return PlainAnswerLength(methodId);
}

std::optional<std::vector<uint8_t>> ChunkJoiner::Add(const uint8_t* chunk, size_t size) {
  if (!m_overflowed && m_pending.size() + size > m_maxMessageSize) {
    m_overflowed = true;
    m_pending.clear();
  }
  if (!m_overflowed && size != 0) m_pending.insert(m_pending.end(), chunk, chunk + size);
  if (size < m_chunkSize) return EndMessage();
  if (m_overflowed) return std::nullopt;
  const std::optional<uint64_t> announced = AnnouncedLength(m_pending.data(), m_pending.size());
  if (announced && m_pending.size() >= *announced) return EndMessage();
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> ChunkJoiner::EndMessage() {
  if (m_overflowed) {
    ++m_dropped;
    Reset();
    return std::nullopt;
  }
  if (m_pending.empty()) return std::nullopt;
  std::vector<uint8_t> message;
  message.swap(m_pending);
  return message;
}

void ChunkJoiner::Reset() {
  m_pending.clear();
  m_overflowed = false;
}
