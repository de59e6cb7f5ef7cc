// A thread of its own that owns windows and dispatches their messages, so that hooks and
// activation on that thread run as on a real application's window thread.
#pragma once

#include <windows.h>

#include <functional>
#include <thread>

namespace enginehost {

class WindowThread {
 public:
  WindowThread();   // returns once the thread has its message queue
  ~WindowThread();  // runs `atEnd` (when set) on the thread, then ends it

  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Runs the function on the thread and waits for it; exceptions come back to the caller.
  void Run(const std::function<void()>& function);
  // What the thread does before it ends (destroying its windows).
  void SetAtEnd(std::function<void()> atEnd) { m_atEnd = std::move(atEnd); }
  DWORD ThreadId() const { return m_threadId; }

 private:
  void Main();

  std::function<void()> m_atEnd;
  DWORD m_threadId = 0;
  HANDLE m_started = nullptr;
  std::thread m_thread;
};

}  // namespace enginehost
