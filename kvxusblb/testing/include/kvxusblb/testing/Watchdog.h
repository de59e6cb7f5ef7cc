// Test support: ends the process with a clear message when a scope takes too long, so a
// deadlock fails the test at once instead of hanging until the runner's time-out.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace kvxtest {

class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::string what)
      : m_what(std::move(what)), m_thread([this, limit] { Watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
    std::fprintf(stderr, "\nwatchdog: %s did not finish within %lld ms (deadlock)\n",
                 m_what.c_str(), static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::fflush(stdout);
    // No destructor or exit handler may run: they could wait for the deadlocked threads.
    TerminateProcess(GetCurrentProcess(), 3);
  }

  const std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;  // last: it starts watching once everything else is built
};

}  // namespace kvxtest
