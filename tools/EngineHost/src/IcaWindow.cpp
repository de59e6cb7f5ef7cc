#include "EngineHost/IcaWindow.h"

namespace enginehost {
namespace {

constexpr wchar_t kWindowClass[] = L"KvxEngineHostIcaWindow";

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
  m_thread.Run([this] {
    if (RegisterWindowClass()) {
      m_window = CreateWindowExW(0, kWindowClass, L"ICA session", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_alive = m_window != nullptr;
  });
}

IcaWindow::~IcaWindow() { Destroy(); }

bool IcaWindow::IsAlive() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_alive;
}

void IcaWindow::RunOnWindowThread(const std::function<void()>& function) {
  m_thread.Run(function);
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
