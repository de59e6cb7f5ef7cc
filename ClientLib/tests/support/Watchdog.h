// Ends the test process with a message when a step does not finish in time, so that a
// deadlock fails the test at once instead of hanging until the runner's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace clienttest {

class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds timeout, std::string what)
      : m_What(std::move(what)), m_Thread([this, timeout] { Watch(timeout); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_Done = true;
    }
    m_Finished.notify_all();
    m_Thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Finished.wait_for(lock, timeout, [this] { return m_Done; })) return;
    std::fprintf(stderr, "\nWATCHDOG: %s did not finish within %lld ms (deadlock)\n",
                 m_What.c_str(), static_cast<long long>(timeout.count()));
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(3);
  }

  std::string m_What;
  std::mutex m_Lock;
  std::condition_variable m_Finished;
  bool m_Done = false;
  std::thread m_Thread;
};

}  // namespace clienttest
