#include "RequestAhead.h"

#include <mutex>
#include <utility>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/Log.h"

struct RequestAhead::Shared {
  explicit Shared(Send s) : send(std::move(s)) {
    go = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    answered = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  ~Shared() {
    if (go != nullptr) ::CloseHandle(go);
    if (answered != nullptr) ::CloseHandle(answered);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const Send send;
  HANDLE go = nullptr;        // auto-reset: one request to send
  HANDLE answered = nullptr;  // auto-reset: its answer is in `answer`
  CriticalSection lock;
  std::optional<Bytes> answer;
};

RequestAhead::RequestAhead(Send send) : m_shared(std::make_shared<Shared>(std::move(send))) {}

RequestAhead::~RequestAhead() {
  if (m_started) m_thread.Stop(true);
}

bool RequestAhead::Begin() {
  if (m_shared->go == nullptr || m_shared->answered == nullptr) return false;
  if (!m_started) {
    std::shared_ptr<Shared> shared = m_shared;
    m_started = m_thread.Start([shared](HANDLE stop) -> DWORD {
      const HANDLE events[] = {stop, shared->go};
      while (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        std::optional<Bytes> answer = shared->send();
        {
          std::lock_guard<CriticalSection> guard(shared->lock);
          shared->answer = std::move(answer);
        }
        ::SetEvent(shared->answered);
      }
      return 0;
    });
    if (!m_started) return false;
  }
  m_pending = ::SetEvent(m_shared->go) != FALSE;
  return m_pending;
}

std::optional<RequestAhead::Bytes> RequestAhead::Take() {
  if (!m_pending) return std::nullopt;
  m_pending = false;
  // The send itself is bounded by the server's answer time-out; the thread's stop event ends
  // the wait too, should the thread have gone.
  const HANDLE events[] = {m_shared->answered, m_thread.GetThreadHandle()};
  if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
    KVX_LOG_ERROR("", "the request sent ahead got no answer: its thread ended");
    return std::nullopt;
  }
  std::lock_guard<CriticalSection> guard(m_shared->lock);
  return std::exchange(m_shared->answer, std::nullopt);
}
