#include "ServerLib/Remote/RemoteEventQueue.h"

#include "CommonLib/Log.h"

namespace ServerRemote {

bool RemoteEventQueue::Push(const RemoteEvent& event) {
  if (m_events.size() >= kCapacity) {
    ++m_dropped;
    KVX_LOG_ERROR_CODE(event.id, "event queue full, event dropped");
    return false;
  }
  m_events.push_back(event);
  return true;
}

std::optional<RemoteEvent> RemoteEventQueue::Pop() {
  if (m_events.empty()) return std::nullopt;
  RemoteEvent event = m_events.front();
  m_events.pop_front();
  return event;
}

void RemoteEventQueue::Clear() { m_events.clear(); }

}  // namespace ServerRemote
