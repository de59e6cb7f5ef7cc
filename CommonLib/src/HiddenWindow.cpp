#include "CommonLib/HiddenWindow.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "CommonLib/Guid.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"

// What the window procedure reaches through the window's user data. The handler is called with
// the lock held, so an owner that cuts it off from another thread waits for a call in progress
// instead of destroying what the call uses. Freed on the window's own thread when it is destroyed.
struct HiddenWindow::Binding {
  std::recursive_mutex lock;
  MessageHandler handler;
  std::wstring className;
  HINSTANCE instance = nullptr;
};

namespace {

struct PendingWindow {
  HWND window;
  DWORD thread;
};

// Windows handed over to their own thread for destruction. A short lock of its own, never held
// while calling anything that could wait.
class PendingWindows {
 public:
  static PendingWindows& Instance() {
    static PendingWindows* pending = new PendingWindows();  // outlives every static destructor
    return *pending;
  }
  void Add(HWND window, DWORD thread) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_windows.push_back({window, thread});
  }
  bool Remove(HWND window) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const PendingWindow& p) { return p.window == window; });
    if (it == m_windows.end()) return false;
    m_windows.erase(it);
    return true;
  }
  std::vector<PendingWindow> Snapshot() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_windows;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_windows.size();
  }

 private:
  std::mutex m_lock;
  std::vector<PendingWindow> m_windows;
};

HiddenWindow::Binding* BindingOf(HWND window) {
  return reinterpret_cast<HiddenWindow::Binding*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

DWORD OwningThreadOf(HWND window) { return ::GetWindowThreadProcessId(window, nullptr); }

}  // namespace

HiddenWindow::HiddenWindow()
    : m_className(L"QDLHWSDKHiddenWindow_" + CreateGuidString()), m_binding(new Binding()) {}

HiddenWindow::~HiddenWindow() {
  if (m_window == nullptr) {
    delete m_binding;
    return;
  }
  {
    // Messages from now on reach only the default processing.
    std::lock_guard<std::recursive_mutex> guard(m_binding->lock);
    m_binding->handler = nullptr;
  }
  if (OwningThreadOf(m_window) == ::GetCurrentThreadId()) {
    DestroyOnOwnThread();
  } else {
    HandOverToOwningThread();
  }
}

bool HiddenWindow::Create(HINSTANCE instance) {
  KVX_TRACE("HiddenWindow::Create");
  if (m_window != nullptr) return true;
  m_instance = instance;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &HiddenWindow::WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = m_className.c_str();
  if (::RegisterClassExW(&windowClass) == 0 &&
      ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    KVX_LOG_LAST_ERROR("RegisterClassEx failed in HiddenWindow::HiddenWindow");
    return false;
  }
  HWND window = ::CreateWindowExW(0, m_className.c_str(), L"", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                  100, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    KVX_LOG_LAST_ERROR("CreateWindow failed in HiddenWindow::HiddenWindow");
    ::UnregisterClassW(m_className.c_str(), instance);
    return false;
  }
  KVX_LOG_VALUE("hWnd", "%p", window);
  m_binding->className = m_className;
  m_binding->instance = instance;
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_binding));
  ::ShowWindow(window, SW_HIDE);
  m_window = window;
  return true;
}

void HiddenWindow::SetMessageHandler(MessageHandler handler) {
  std::lock_guard<std::recursive_mutex> guard(m_binding->lock);
  m_binding->handler = std::move(handler);
}

void HiddenWindow::DestroyOnOwnThread() {
  KVX_TRACE("HiddenWindow/SetWindowLongPtr(GWLP_USERDATA=null)");
  ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  KVX_TRACE("HiddenWindow/DestroyWindow");
  if (!::DestroyWindow(m_window)) KVX_LOG_LAST_ERROR("DestroyWindow failed in HiddenWindow");
  KVX_TRACE("HiddenWindow/DestroyWindow");
  ::UnregisterClassW(m_className.c_str(), m_instance);
  delete m_binding;
}

// DestroyWindow fails off the owning thread, and a sent message would wait for a thread that may
// itself be waiting for this one: the request is posted, and the binding goes with the window.
void HiddenWindow::HandOverToOwningThread() {
  KVX_TRACE("HiddenWindow/SetWindowLongPtr(GWLP_USERDATA=null)");
  const DWORD owner = OwningThreadOf(m_window);
  if (owner == 0) {
    // The owning thread has ended and the system destroyed the window with it.
    ::UnregisterClassW(m_className.c_str(), m_instance);
    delete m_binding;
    return;
  }
  PendingWindows::Instance().Add(m_window, owner);
  if (!::PostMessageW(m_window, kDestroyRequest, 0, 0)) {
    KVX_LOG_LAST_ERROR("destroy request not posted in HiddenWindow");
  }
}

namespace {

// On the window's own thread: the window, its class and its binding go together.
void DestroyPendingWindow(HWND window) {
  if (!PendingWindows::Instance().Remove(window)) return;
  HiddenWindow::Binding* binding = BindingOf(window);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  ::DestroyWindow(window);
  if (binding != nullptr) {
    ::UnregisterClassW(binding->className.c_str(), binding->instance);
    delete binding;
  }
}

}  // namespace

LRESULT CALLBACK HiddenWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  if (message == kDestroyRequest) {
    DestroyPendingWindow(window);
    return 0;
  }
  Binding* binding = BindingOf(window);
  if (message == WM_NCDESTROY && binding != nullptr) {
    // Destroyed by someone else (its thread ending): nothing reaches the binding any more, and
    // a pending window's binding, whose object is gone, goes with it.
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (PendingWindows::Instance().Remove(window)) delete binding;
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  if (binding != nullptr) {
    std::lock_guard<std::recursive_mutex> guard(binding->lock);
    if (binding->handler) {
      LRESULT result = 0;
      if (binding->handler(message, wParam, lParam, result)) return result;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void HiddenWindow::FinishPendingDestroys(bool unloading) {
  const DWORD self = ::GetCurrentThreadId();
  for (const PendingWindow& pending : PendingWindows::Instance().Snapshot()) {
    if (pending.thread == self) {
      DestroyPendingWindow(pending.window);
    } else if (unloading) {
      ::SetWindowLongPtrW(pending.window, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(&::DefWindowProcW));
    }
  }
}

size_t HiddenWindow::PendingDestroyCount() { return PendingWindows::Instance().Count(); }
