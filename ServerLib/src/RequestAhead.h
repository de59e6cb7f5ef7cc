// One request sent ahead on a thread of its own, for a next hop without a way of its own to
// send ahead, so that the caller writes and hashes the last chunk while the next one travels.
// One request at a time: Begin starts it, Take waits for its answer. What the thread uses (the
// send function and the answer) lives in state it shares, so a send that outlasts the owner's
// bounded stop still finds it. Private to the server library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CommonLib/StoppableThread.h"
#include "ServerLib/RemoteFileOperationServer.h"

class RequestAhead : public RemoteFileOperationServer::RequestSentAhead {
 public:
  using Bytes = std::vector<uint8_t>;
  using Send = std::function<std::optional<Bytes>()>;

  explicit RequestAhead(Send send);
  // Waits for a request in flight (bounded by the thread's stop) and ends the thread.
  ~RequestAhead() override;
  RequestAhead(const RequestAhead&) = delete;
  RequestAhead& operator=(const RequestAhead&) = delete;

  // Sends the request on the thread; false when the thread could not be started, and the
  // caller then sends it itself.
  bool Begin() override;
  // Whether a request was begun and not yet taken.
  bool Pending() const override { return m_pending; }
  // The answer of the request begun (none: not answered, or the thread ended first).
  std::optional<Bytes> Take() override;

 private:
  struct Shared;

  std::shared_ptr<Shared> m_shared;
  StoppableThread m_thread;
  bool m_started = false;
  bool m_pending = false;
};
