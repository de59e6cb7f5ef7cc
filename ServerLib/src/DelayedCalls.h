// Calls made a fixed time after they were asked for, on one thread of their owner's. The owner
// cancels what is pending and waits for a call that runs before it frees anything such a call
// uses, so that no call outlives its owner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CommonLib/StoppableThread.h"

class DelayedCalls {
 public:
  DelayedCalls();
  // Cancels and waits, as CancelAllAndWait.
  ~DelayedCalls();
  DelayedCalls(const DelayedCalls&) = delete;
  DelayedCalls& operator=(const DelayedCalls&) = delete;

  // False when the thread could not be started or the object is shut down: the call is dropped.
  bool Schedule(DWORD delayMs, std::function<void()> call);

  // Drops every pending call and waits for the one that runs, unless called from that call.
  void CancelAllAndWait();

 private:
  struct Pending {
    uint64_t DueTick;
    std::function<void()> Call;
  };

  // Shared with the thread, so that a call that shuts its owner down returns into live state.
  struct State {
    std::mutex Lock;
    std::vector<Pending> Calls;
    bool ShutDown = false;
    HANDLE WakeEvent = nullptr;  // auto-reset
    State();
    ~State();
  };

  static DWORD Run(const std::shared_ptr<State>& state, HANDLE stopEvent);
  static bool TakeDue(State& state, std::function<void()>& call, DWORD& waitMs);

  std::shared_ptr<State> m_state;
  std::unique_ptr<StoppableThread> m_thread;  // guarded by m_state->Lock
};

// Waits for a thread that was asked to stop, beyond StoppableThread's bound: the thread may use
// its owner until it returns. Returns at once when called on that thread itself.
void WaitUntilThreadEnds(StoppableThread& thread, const char* what);
