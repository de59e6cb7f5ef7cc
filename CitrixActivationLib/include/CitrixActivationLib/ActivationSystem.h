// The system calls of the published-application window search, behind one small interface so
// that tests can lay out threads and windows of their own. `Win32ActivationSystem` forwards each
// call to Win32 unchanged.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

struct ActivationThreadEntry {
  DWORD threadId = 0;
  DWORD ownerProcessId = 0;
};

class ActivationSystem {
 public:
  virtual ~ActivationSystem() = default;

  virtual DWORD CurrentProcessId() = 0;
  // Every thread of a system snapshot, in snapshot order. False when no snapshot could be taken
  // (the thread's last error says why); otherwise `walkEnd` is the error that ended the walk
  // (ERROR_NO_MORE_FILES when every entry was read).
  virtual bool SnapshotThreads(std::vector<ActivationThreadEntry>& threads, DWORD& walkEnd) = 0;
  // Calls `visit` for each top-level window of the thread until it returns false.
  virtual void EnumerateThreadWindows(DWORD threadId, const std::function<bool(HWND)>& visit) = 0;
  virtual HWND GetParent(HWND window) = 0;
  virtual HWND GetOwner(HWND window) = 0;
  // Narrow caption and class name, as GetWindowTextA and GetClassNameA return them.
  virtual int GetWindowTextA(HWND window, char* text, int capacity) = 0;
  virtual int GetClassNameA(HWND window, char* name, int capacity) = 0;
  virtual bool GetWindowInfo(HWND window, WINDOWINFO& info) = 0;
  // A WH_CALLWNDPROC hook for one thread of this process; null on failure (last error set).
  virtual HHOOK InstallCallWndProcHook(HOOKPROC procedure, DWORD threadId) = 0;
};

class Win32ActivationSystem : public ActivationSystem {
 public:
  DWORD CurrentProcessId() override;
  bool SnapshotThreads(std::vector<ActivationThreadEntry>& threads, DWORD& walkEnd) override;
  void EnumerateThreadWindows(DWORD threadId, const std::function<bool(HWND)>& visit) override;
  HWND GetParent(HWND window) override;
  HWND GetOwner(HWND window) override;
  int GetWindowTextA(HWND window, char* text, int capacity) override;
  int GetClassNameA(HWND window, char* name, int capacity) override;
  bool GetWindowInfo(HWND window, WINDOWINFO& info) override;
  // Also pins the module holding the procedure: the hook stays for the life of the process, so
  // its code must never be unloaded under it.
  HHOOK InstallCallWndProcHook(HOOKPROC procedure, DWORD threadId) override;
};
