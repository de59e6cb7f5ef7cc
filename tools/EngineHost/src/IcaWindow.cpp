#include "EngineHost/IcaWindow.h"

#include <exception>
#include <stdexcept>

namespace enginehost {
namespace {

constexpr wchar_t kWindowClass[] = L"KvxEngineHostIcaWindow";
// Thread message: run the WindowTask at lParam.
constexpr UINT kRunFunction = WM_APP + 1;

struct WindowTask {
  const std::function<void()>* function = nullptr;
  std::exception_ptr error;
  HANDLE done = nullptr;
};

LRESULT CALLBACK IcaWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterWindowClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = IcaWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

IcaWindow::IcaWindow() {
  m_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_started) throw std::runtime_error("CreateEvent failed for the ICA window");
  m_thread = std::thread([this] { Main(); });
  WaitForSingleObject(m_started, INFINITE);
}

IcaWindow::~IcaWindow() {
  Destroy();
  PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
  if (m_thread.joinable()) m_thread.join();
  CloseHandle(m_started);
}

bool IcaWindow::IsAlive() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_alive;
}

void IcaWindow::Main() {
  m_threadId = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  if (RegisterWindowClass()) {
    m_window = CreateWindowExW(0, kWindowClass, L"ICA session", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                               100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_alive = m_window != nullptr;
  }
  SetEvent(m_started);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == kRunFunction) {
      auto* task = reinterpret_cast<WindowTask*>(msg.lParam);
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

void IcaWindow::RunOnWindowThread(const std::function<void()>& function) {
  if (GetCurrentThreadId() == m_threadId) {
    function();
    return;
  }
  WindowTask task;
  task.function = &function;
  task.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!task.done) throw std::runtime_error("CreateEvent failed");
  if (!PostThreadMessageW(m_threadId, kRunFunction, 0, reinterpret_cast<LPARAM>(&task))) {
    CloseHandle(task.done);
    throw std::runtime_error("PostThreadMessage failed");
  }
  WaitForSingleObject(task.done, INFINITE);
  CloseHandle(task.done);
  if (task.error) std::rethrow_exception(task.error);
}

bool IcaWindow::Destroy() {
  if (!IsAlive()) return false;
  RunOnWindowThread([this] {
    DestroyWindow(m_window);
    std::lock_guard<std::mutex> guard(m_lock);
    m_alive = false;
  });
  return true;
}

}  // namespace enginehost
