// The record lock as the logging library takes it: without a bound while the process runs, and
// while the process ends without waiting forever for a lock whose holder the exit has ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <mutex>

#include "ProcessEndLock.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A thread that takes the mutex and holds it: released after `holdMs`, or, with `ended`, never,
// because the thread is ended while holding it, as ExitProcess ends every other thread.
class Holder {
 public:
  Holder(std::timed_mutex& mutex, DWORD holdMs, bool ended)
      : m_mutex(mutex), m_holdMs(ended ? INFINITE : holdMs), m_taken(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    m_thread = CreateThread(nullptr, 0, &Holder::Main, this, 0, nullptr);
    WaitForSingleObject(m_taken, 10000);
    if (ended) {
      TerminateThread(m_thread, 0);
      WaitForSingleObject(m_thread, 10000);
    }
  }
  ~Holder() {
    WaitForSingleObject(m_thread, 10000);
    CloseHandle(m_thread);
    CloseHandle(m_taken);
  }

 private:
  static DWORD WINAPI Main(void* parameter) {
    auto* self = static_cast<Holder*>(parameter);
    self->m_mutex.lock();
    SetEvent(self->m_taken);
    Sleep(self->m_holdMs);
    self->m_mutex.unlock();
    return 0;
  }

  std::timed_mutex& m_mutex;
  DWORD m_holdMs;
  HANDLE m_taken;
  HANDLE m_thread = nullptr;
};

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

TEST(ProcessEndLock, WaitsForALiveHolderAndGivesUpOnAnEndedOne) {
  const struct {
    const char* name;
    bool processEnding;
    DWORD holdMs;
    bool holderEnded;
    bool taken;
    long long atLeastMs;  // how long the lock must at least have been waited for
  } cases[] = {
      // A running process waits as long as the holder writes, beyond the bound of the end.
      {"running, slow holder", false, 600, false, true, 400},
      {"ending, holder done within the bound", true, 20, false, true, 0},
      {"ending, holder ended by the exit", true, INFINITE, true, false, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mutex left held by an ended thread can never be destroyed; it is left to the process.
    auto* mutex = new std::timed_mutex();
    xkvxlog::ProcessEndLock processEndLock;
    {
      Holder holder(*mutex, c.holdMs, c.holderEnded);
      std::unique_lock<std::timed_mutex> lock;
      const auto start = Clock::now();
      EXPECT_EQ(c.taken, processEndLock.Lock(*mutex, lock, c.processEnding, milliseconds(200)));
      EXPECT_EQ(c.taken, lock.owns_lock());
      EXPECT_GE(MillisecondsSince(start), c.atLeastMs);
      EXPECT_LT(MillisecondsSince(start), 10000);
    }
    if (!c.holderEnded) delete mutex;
  }
}

// Once the end has given up on the lock, later records do not wait for it again: a library
// logs dozens of records while it detaches.
TEST(ProcessEndLock, AfterGivingUpLaterRecordsAreDroppedAtOnce) {
  auto* mutex = new std::timed_mutex();  // held for good by the ended thread
  xkvxlog::ProcessEndLock processEndLock;
  Holder holder(*mutex, INFINITE, true);
  std::unique_lock<std::timed_mutex> lock;
  EXPECT_FALSE(processEndLock.Lock(*mutex, lock, true, milliseconds(100)));
  const auto start = Clock::now();
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(processEndLock.Lock(*mutex, lock, true, milliseconds(100)));
  }
  EXPECT_LT(MillisecondsSince(start), 1000);
}

}  // namespace
