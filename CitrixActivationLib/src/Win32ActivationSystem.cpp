#include "CitrixActivationLib/ActivationSystem.h"

#include <tlhelp32.h>

#include "CommonLib/ScopedHandle2.h"

namespace {

BOOL CALLBACK VisitWindow(HWND window, LPARAM visit) {
  return (*reinterpret_cast<const std::function<bool(HWND)>*>(visit))(window) ? TRUE : FALSE;
}

}  // namespace

DWORD Win32ActivationSystem::CurrentProcessId() { return ::GetCurrentProcessId(); }

bool Win32ActivationSystem::SnapshotThreads(std::vector<ActivationThreadEntry>& threads,
                                            DWORD& walkEnd) {
  threads.clear();
  ScopedHandle2 snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.IsValid()) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot.Get(), &entry); more;
       more = ::Thread32Next(snapshot.Get(), &entry)) {
    threads.push_back({entry.th32ThreadID, entry.th32OwnerProcessID});
    entry.dwSize = sizeof(entry);
  }
  walkEnd = ::GetLastError();
  return true;
}

void Win32ActivationSystem::EnumerateThreadWindows(DWORD threadId,
                                                   const std::function<bool(HWND)>& visit) {
  ::EnumThreadWindows(threadId, VisitWindow, reinterpret_cast<LPARAM>(&visit));
}

HWND Win32ActivationSystem::GetParent(HWND window) { return ::GetParent(window); }

HWND Win32ActivationSystem::GetOwner(HWND window) { return ::GetWindow(window, GW_OWNER); }

int Win32ActivationSystem::GetWindowTextA(HWND window, char* text, int capacity) {
  return ::GetWindowTextA(window, text, capacity);
}

int Win32ActivationSystem::GetClassNameA(HWND window, char* name, int capacity) {
  return ::GetClassNameA(window, name, capacity);
}

bool Win32ActivationSystem::GetWindowInfo(HWND window, WINDOWINFO& info) {
  info.cbSize = sizeof(info);
  return ::GetWindowInfo(window, &info) != FALSE;
}

HHOOK Win32ActivationSystem::InstallCallWndProcHook(HOOKPROC procedure, DWORD threadId) {
  HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, procedure, nullptr, threadId);
  if (hook) {
    HMODULE pinned = nullptr;
    const DWORD error = ::GetLastError();
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(procedure), &pinned);
    ::SetLastError(error);
  }
  return hook;
}
