// The session window the engine host reports as the ICA window: a hidden top-level window on a
// window thread of its own that dispatches its messages, so hooks on that thread run for real.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>

#include "EngineHost/WindowThread.h"

namespace enginehost {

class IcaWindow {
 public:
  IcaWindow();   // creates the thread and the window; Window() is null when that failed
  ~IcaWindow();  // destroys the window (when still there) on its thread, then ends the thread

  IcaWindow(const IcaWindow&) = delete;
  IcaWindow& operator=(const IcaWindow&) = delete;

  HWND Window() const { return m_window; }
  DWORD ThreadId() const { return m_thread.ThreadId(); }
  bool IsAlive() const;

  // Destroys the window on its own thread (WM_DESTROY runs through the thread's hooks) and
  // waits until that is done. False when there is no window any more.
  bool Destroy();

  // Runs the function on the window's thread and waits for it.
  void RunOnWindowThread(const std::function<void()>& function);

 private:
  WindowThread m_thread;
  HWND m_window = nullptr;
  mutable std::mutex m_lock;
  bool m_alive = false;
};

}  // namespace enginehost
