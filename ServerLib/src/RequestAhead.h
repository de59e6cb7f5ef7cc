// One request sent ahead on a thread of its own, so that the caller writes and hashes the last
// chunk while the next one travels the hops. One request at a time: Begin starts it, Take waits
// for its answer. What the thread uses (the send function and the answer) lives in state it
// shares, so a send that outlasts the owner's bounded stop still finds it. Private to the
// server library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CommonLib/StoppableThread.h"

class RequestAhead {
 public:
  using Bytes = std::vector<uint8_t>;
  using Send = std::function<std::optional<Bytes>()>;

  explicit RequestAhead(Send send);
  // Waits for a request in flight (bounded by the thread's stop) and ends the thread.
  ~RequestAhead();
  RequestAhead(const RequestAhead&) = delete;
  RequestAhead& operator=(const RequestAhead&) = delete;

  // Sends the request on the thread; false when the thread could not be started, and the
  // caller then sends it itself.
  bool Begin();
  // Whether a request was begun and not yet taken.
  bool Pending() const { return m_pending; }
  // The answer of the request begun (none: not answered, or the thread ended first).
  std::optional<Bytes> Take();

 private:
  struct Shared;

  std::shared_ptr<Shared> m_shared;
  StoppableThread m_thread;
  bool m_started = false;
  bool m_pending = false;
};
