#include "EngineHost/WindowThread.h"

#include <exception>
#include <stdexcept>

#include "CommonLib/ScopedHandle2.h"

namespace enginehost {
namespace {

// Thread message: run the task at lParam.
constexpr UINT kRunFunction = WM_APP + 2;

struct Task {
  const std::function<void()>* function = nullptr;
  std::exception_ptr error;
  HANDLE done = nullptr;
};

}  // namespace

WindowThread::WindowThread() {
  m_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_started) throw std::runtime_error("CreateEvent failed for a window thread");
  m_thread = std::thread([this] { Main(); });
  WaitForSingleObject(m_started, INFINITE);
}

WindowThread::~WindowThread() {
  if (m_atEnd) {
    try {
      Run(m_atEnd);
    } catch (...) {
      // The thread ends regardless.
    }
  }
  PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
  if (m_thread.joinable()) m_thread.join();
  CloseHandle(m_started);
}

void WindowThread::Main() {
  m_threadId = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(m_started);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == kRunFunction) {
      auto* task = reinterpret_cast<Task*>(msg.lParam);
      try {
        (*task->function)();
      } catch (...) {
        task->error = std::current_exception();
      }
      SetEvent(task->done);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WindowThread::Run(const std::function<void()>& function) {
  if (GetCurrentThreadId() == m_threadId) {
    function();
    return;
  }
  Task task;
  task.function = &function;
  ScopedHandle2 done(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!done.IsValid()) throw std::runtime_error("CreateEvent failed");
  task.done = done.Get();
  if (!PostThreadMessageW(m_threadId, kRunFunction, 0, reinterpret_cast<LPARAM>(&task))) {
    throw std::runtime_error("PostThreadMessage failed");
  }
  WaitForSingleObject(task.done, INFINITE);
  if (task.error) std::rethrow_exception(task.error);
}

}  // namespace enginehost
