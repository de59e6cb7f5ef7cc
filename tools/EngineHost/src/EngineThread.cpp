#include "EngineHost/EngineThread.h"

#include <exception>
#include <stdexcept>

namespace enginehost {

struct EngineThread::Task {
  const std::function<void()>* function = nullptr;
  std::exception_ptr error;
  bool done = false;
};

EngineThread::EngineThread() {
  m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_wake) throw std::runtime_error("CreateEvent failed for the engine thread");
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!started) {
    CloseHandle(m_wake);
    throw std::runtime_error("CreateEvent failed for the engine thread");
  }
  m_thread = std::thread([this, started] {
    m_threadId = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
    SetEvent(started);
    Main();
  });
  WaitForSingleObject(started, INFINITE);
  CloseHandle(started);
}

EngineThread::~EngineThread() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
  }
  SetEvent(m_wake);
  if (m_thread.joinable()) m_thread.join();
  CloseHandle(m_wake);
}

void EngineThread::PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void EngineThread::Run(const std::function<void()>& task) {
  if (IsEngineThread()) {
    task();
    return;
  }
  Task item;
  item.function = &task;
  std::unique_lock<std::mutex> guard(m_lock);
  if (m_stop) throw std::logic_error("the engine thread has stopped");
  m_tasks.push_back(&item);
  SetEvent(m_wake);
  m_ready.wait(guard, [&] { return item.done; });
  if (item.error) std::rethrow_exception(item.error);
}

void EngineThread::Main() {
  for (;;) {
    Task* task = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_tasks.empty()) {
        task = m_tasks.front();
        m_tasks.pop_front();
      } else if (m_stop) {
        return;
      }
    }
    if (task) {
      try {
        (*task->function)();
      } catch (...) {
        task->error = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(m_lock);
      task->done = true;
      m_ready.notify_all();
      continue;
    }
    PumpMessages();
    MsgWaitForMultipleObjects(1, &m_wake, FALSE, INFINITE, QS_ALLINPUT);
  }
}

}  // namespace enginehost
