// The events waiting for the server's event thread. The peer decides how many arrive, so the
// queue holds at most kCapacity of them and drops the excess with a log; Clear drops everything
// (Close: nothing stale reaches the callback after it returns, nor after the next Open).
//
// The queue holds no lock: the pipe reader pushes and the event thread pops under a lock of
// the owner's, held only for the push or pop itself.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "ServerLib/Remote/RemoteEventIntake.h"

namespace ServerRemote {

class RemoteEventQueue {
 public:
  // Far more than a person produces between two passes of the event thread.
  static constexpr size_t kCapacity = 1024;

  // False (logged) when the queue is full: the event is dropped.
  bool Push(const RemoteEvent& event);
  std::optional<RemoteEvent> Pop();
  void Clear();
  size_t Size() const { return m_events.size(); }
  uint64_t Dropped() const { return m_dropped; }

 private:
  std::deque<RemoteEvent> m_events;
  uint64_t m_dropped = 0;
};

}  // namespace ServerRemote
