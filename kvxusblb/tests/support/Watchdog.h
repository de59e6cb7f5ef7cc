// Test support: ends the process with a clear message when a scope takes too long, so a
// deadlock fails the test at once instead of hanging until the runner's time-out.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

class Watchdog {
 public:
  Watchdog(int seconds, const char* what) : m_what(what) {
    m_thread = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
        std::fprintf(stderr, "watchdog: %s did not finish (deadlock)\n", m_what);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    });
  }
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
  const char* m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};
