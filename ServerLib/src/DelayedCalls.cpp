/*
 * Runs callbacks after a delay on one thread, started by the first Schedule. Scheduling queues a
 * call under the state's lock and signals the wake event; the thread then takes due calls one at a
 * time, or sleeps until the earliest is due. Shutdown is final: it empties the queue and refuses
 * later calls.
 */
#include "DelayedCalls.h"

#include <algorithm>
#include <utility>

#include "CommonLib/Log.h"

void WaitUntilThreadEnds(StoppableThread& thread, const char* what) {
  const HANDLE handle = thread.GetThreadHandle();
  if (handle == nullptr) return;
  if (::GetThreadId(handle) == ::GetCurrentThreadId()) {
    // Asked from the thread's own callback: it ends when that callback returns.
    thread.Stop(false);
    return;
  }
  thread.Stop(true);
  if (::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return;
  KVX_LOG_ERROR("", what);
  ::WaitForSingleObject(handle, INFINITE);
}

DelayedCalls::State::State() : WakeEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

DelayedCalls::State::~State() {
  if (WakeEvent) ::CloseHandle(WakeEvent);
}

DelayedCalls::DelayedCalls() : m_state(std::make_shared<State>()) {}

DelayedCalls::~DelayedCalls() { CancelAllAndWait(); }

bool DelayedCalls::Schedule(DWORD delayMs, std::function<void()> call) {
  std::lock_guard<std::mutex> guard(m_state->Lock);
  if (m_state->ShutDown || m_state->WakeEvent == nullptr) return false;
  if (!m_thread) {
    auto thread = std::make_unique<StoppableThread>();
    std::shared_ptr<State> state = m_state;
    if (!thread->Start([state](HANDLE stopEvent) { return Run(state, stopEvent); })) {
      KVX_LOG_ERROR("", "failed to start the delayed-call thread");
      return false;
    }
    m_thread = std::move(thread);
  }
  // The 64-bit addition keeps the due tick from wrapping, even with the longest DWORD delay.
  m_state->Calls.push_back(Pending{::GetTickCount64() + delayMs, std::move(call)});
  ::SetEvent(m_state->WakeEvent);
  return true;
}

void DelayedCalls::CancelAllAndWait() {
  std::vector<Pending> dropped;
  std::unique_ptr<StoppableThread> thread;
  {
    std::lock_guard<std::mutex> guard(m_state->Lock);
    m_state->ShutDown = true;
    dropped.swap(m_state->Calls);
    // Moved out so the wait below runs without the lock, which the thread needs in TakeDue and a
    // running call needs in Schedule.
    thread = std::move(m_thread);
  }
  if (thread) WaitUntilThreadEnds(*thread, "delayed-call thread did not end in time; waiting on");
}

bool DelayedCalls::TakeDue(State& state, std::function<void()>& call, DWORD& waitMs) {
  std::lock_guard<std::mutex> guard(state.Lock);
  waitMs = INFINITE;
  if (state.ShutDown || state.Calls.empty()) return false;
  auto earliest =
      std::min_element(state.Calls.begin(), state.Calls.end(),
                       [](const Pending& a, const Pending& b) { return a.DueTick < b.DueTick; });
  const uint64_t now = ::GetTickCount64();
  // With a due tick of 5000, a call at tick 4700 gives a wait of 300; at 5000 it is taken. Equal
  // due ticks go in scheduling order, as min_element returns the first.
  if (earliest->DueTick > now) {
    waitMs = static_cast<DWORD>(earliest->DueTick - now);
    return false;
  }
  call = std::move(earliest->Call);
  state.Calls.erase(earliest);
  return true;
}

DWORD DelayedCalls::Run(const std::shared_ptr<State>& state, HANDLE stopEvent) {
  const HANDLE events[2] = {stopEvent, state->WakeEvent};
  for (;;) {
    std::function<void()> call;
    DWORD waitMs = INFINITE;
    if (TakeDue(*state, call, waitMs)) {
      call();
      continue;
    }
    // A wake-up set since TakeDue stays signalled, so a newly queued earlier call shortens the
    // wait. If both events are set, the stop event wins by its lower index.
    const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, waitMs);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return 0;
  }
}
