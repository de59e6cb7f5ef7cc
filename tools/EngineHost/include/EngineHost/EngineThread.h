// One thread that runs every call into the plug-in, one task at a time, and pumps window
// messages while it waits, as a client engine's main thread does.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace enginehost {

class EngineThread {
 public:
  EngineThread();
  ~EngineThread();  // stops the thread after the queued tasks ran

  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

  // Runs the task on the engine thread and waits for it. On the engine thread itself the task
  // runs at once. Exceptions of the task come back to the caller.
  void Run(const std::function<void()>& task);

  // Dispatches the window messages waiting for the engine thread. Engine thread only.
  static void PumpMessages();

  DWORD ThreadId() const { return m_threadId; }
  bool IsEngineThread() const { return GetCurrentThreadId() == m_threadId; }

 private:
  struct Task;
  void Main();

  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<Task*> m_tasks;
  HANDLE m_wake = nullptr;  // auto-reset event: a task was queued or the thread must stop
  bool m_stop = false;
  DWORD m_threadId = 0;
  std::thread m_thread;
};

}  // namespace enginehost
