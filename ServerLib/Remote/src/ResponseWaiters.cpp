#include "ServerLib/Remote/ResponseWaiters.h"

#include "CommonLib/Log.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/WireBytes.h"

namespace ServerRemote {

namespace {

constexpr uint16_t kDispatcherError = ToWire(HidManagerRemoteMethodId::DispatcherErrorInvalidState);

}  // namespace

uint32_t GetResponseWaiterKey(uint16_t methodId) {
  const bool fileOperation = methodId >= ToWire(HidManagerRemoteMethodId::GetFileList) &&
                             methodId <= ToWire(HidManagerRemoteMethodId::CopyFileToDeviceWriteChunk);
  return fileOperation ? 1 : 0;
}

bool ResponseWaiters::Arm(uint16_t methodId) {
  if (m_ended) return false;
  Waiter& waiter = m_waiters[GetResponseWaiterKey(methodId)];
  waiter.armed = true;
  waiter.expectedId = methodId;
  waiter.response.reset();
  return true;
}

Offered ResponseWaiters::Offer(const uint8_t* message, size_t size) {
  if (message == nullptr || size < sizeof(uint16_t)) return {OfferResult::Short, 0};
  const uint16_t methodId = RemoteProtocol::ReadWire<uint16_t>(message);
  const uint32_t key = GetResponseWaiterKey(methodId);
  Waiter& waiter = m_waiters[key];
  // The dispatcher's 301 answers whatever request waits on waiter 0.
  const bool awaited = waiter.armed && (methodId == waiter.expectedId || methodId == kDispatcherError);
  if (!awaited) {
    KVX_LOG_ERROR_CODE(methodId, "unawaited response dropped");
    return {OfferResult::Unawaited, key};
  }
  if (waiter.response) {
    KVX_LOG_ERROR_CODE(methodId, "response buffer is not empty");
    return {OfferResult::Duplicate, key};
  }
  waiter.response.emplace(message, message + size);
  return {OfferResult::Delivered, key};
}

std::optional<std::vector<uint8_t>> ResponseWaiters::Take(uint32_t key) {
  if (key >= kWaiterCount) return std::nullopt;
  Waiter& waiter = m_waiters[key];
  std::optional<std::vector<uint8_t>> response = std::move(waiter.response);
  waiter.response.reset();
  waiter.armed = false;
  return response;
}

void ResponseWaiters::Disarm(uint32_t key) {
  if (key >= kWaiterCount) return;
  m_waiters[key].armed = false;
  m_waiters[key].response.reset();
}

std::vector<uint32_t> ResponseWaiters::EndOfStream() {
  m_ended = true;
  std::vector<uint32_t> woken;
  for (uint32_t key = 0; key < kWaiterCount; ++key) {
    if (m_waiters[key].armed && !m_waiters[key].response) woken.push_back(key);
  }
  return woken;
}

void ResponseWaiters::Reset() {
  for (Waiter& waiter : m_waiters) waiter = Waiter{};
  m_ended = false;
}

}  // namespace ServerRemote
