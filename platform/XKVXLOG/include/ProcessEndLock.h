// Taking the record lock while the process ends.
//
// ExitProcess ends every other thread wherever it is before the libraries' detach code and
// static destructors run. A thread ended while it was writing a record leaves the record lock
// held for good, and everything that logs after it (the plug-in's process-wide objects log as
// they go) would wait for that lock forever: the process never ends. So while the process ends,
// the lock is waited for only briefly; a lock that does not come free by then is taken to belong
// to an ended thread, and that record and every later one are not written.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace xkvxlog {

// Long enough for a thread still running at the exit to finish the record it writes.
constexpr std::chrono::milliseconds kProcessEndLockWait{200};

class ProcessEndLock {
 public:
  // Takes `mutex` into `lock`: without a bound while the process runs, for at most `wait` while
  // it ends, and not at all once a wait at the end has been given up. False when not taken.
  template <class TimedMutex>
  bool Lock(TimedMutex& mutex, std::unique_lock<TimedMutex>& lock, bool processEnding,
            std::chrono::milliseconds wait = kProcessEndLockWait) {
    lock = std::unique_lock<TimedMutex>(mutex, std::defer_lock);
    if (!processEnding) {
      lock.lock();
      return true;
    }
    if (m_givenUp.load()) return false;
    if (lock.try_lock_for(wait)) return true;
    // Every later record would wait just as long for the same lock.
    m_givenUp.store(true);
    return false;
  }

 private:
  std::atomic<bool> m_givenUp{false};
};

}  // namespace xkvxlog
