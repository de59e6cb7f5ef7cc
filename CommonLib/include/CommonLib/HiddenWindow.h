// An invisible top-level window of a class of its own, for receiving messages that other threads
// or processes post: every message goes to the handler its owner sets.
//
// The window belongs to the thread that called Create; that thread must pump messages and the
// handler runs on it. The object may be destroyed on another thread (a session ending on a
// window hook's thread): the handler is then cut off at once (waiting for a call in progress),
// and the owning thread is asked by a posted message to destroy the window and its class. Until
// it has, the window counts as pending; FinishPendingDestroys completes that on the calling
// thread, and on unload points the others at the default procedure, since the window procedure
// lives in the module that is going away.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class HiddenWindow {
 public:
  using MessageHandler = std::function<bool(UINT message, WPARAM, LPARAM, LRESULT& result)>;

  // The private message that asks the owning thread to destroy a window whose object is gone.
  static constexpr UINT kDestroyRequest = WM_APP + 0x3F1;

  HiddenWindow();
  virtual ~HiddenWindow();

  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  bool Create(HINSTANCE instance);
  void SetMessageHandler(MessageHandler handler);

  HWND Handle() const { return m_window; }
  const std::wstring& ClassName() const { return m_className; }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Destroys the pending windows of the calling thread. With unloading, every other pending
  // window is left to the default window procedure.
  static void FinishPendingDestroys(bool unloading = false);
  // Windows whose destruction was requested and not done yet (for tests and logs).
  static size_t PendingDestroyCount();

  // What the window procedure reaches through the window's user data (defined with it).
  struct Binding;

 private:
  void DestroyOnOwnThread();
  void HandOverToOwningThread();

  HWND m_window = nullptr;
  HINSTANCE m_instance = nullptr;
  std::wstring m_className;
  Binding* m_binding;  // shared with the window procedure; freed with the window
};
