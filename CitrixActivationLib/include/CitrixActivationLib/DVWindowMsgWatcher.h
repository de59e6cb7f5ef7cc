// Finds the published application's window among the windows of this process and, once found,
// watches that window's thread with a WH_CALLWNDPROC hook that reports every WM_ACTIVATE to the
// process-wide watcher's listener slots.
//
// The search runs on a thread of its own: up to `maxAttempts` searches `intervalMs` apart (200 x
// 300 ms in the plug-in). When the window is found the hook is installed, the listener hears
// OnPublishedAppFound and the thread stays in a message loop for the rest of the process; when a
// "Server"-captioned parent shows a whole remote desktop, when nothing is found or the search
// fails, the thread ends without a hook.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "CitrixActivationLib/ActivationSystem.h"
#include "CitrixActivationLib/ActivationWatcher.h"

class StoppableThread;

// What the watcher tells its listener, in this order of slots.
class IActivationListener {
 public:
  virtual void OnPublishedAppFound() = 0;
  virtual void OnICAWindowActivated(HWND window) = 0;
  virtual void OnICAWindowDeactivated(HWND window) = 0;
  virtual ~IActivationListener() = default;
};

// What a search found.
struct DVWndData {
  uint32_t dwProcessID = 0;
  uint32_t dwThreadID = 0;
  HWND hWnd = nullptr;
  int iCxEnvironment = 0;
};
inline constexpr int kCxNothingFound = 0;
inline constexpr int kCxPublishedApplication = 1;
inline constexpr int kCxServerOrDesktop = 2;

// The class of the window that shows a published application, and the caption of the parent
// that marks a whole remote desktop instead.
inline constexpr char kPublishedAppWindowClass[] = "Transparent Windows Client";
inline constexpr char kServerWindowCaption[] = "Server";

struct WatcherOptions {
  int maxAttempts = 200;
  DWORD intervalMs = 300;
};

class DVWindowMsgWatcher : public ActivationWatcher, public IActivationListener {
 public:
  DVWindowMsgWatcher(std::shared_ptr<ActivationSystem> system, WatcherOptions options);
  // Forgets the process-wide watcher when it is this one and stops the search thread.
  ~DVWindowMsgWatcher() override;

  // Starts the search thread: 0 started, 1 failed.
  int InitAndStart() override;
  int CreateThread();

  // Ends the search, or the message loop after a find, and waits up to timeoutMs for the thread.
  // The plug-in never calls it (the hook's thread watch lasts as long as the process); owners
  // that go away before the process does, tests among them, do. The listener slots are not
  // called any more once it returns.
  void StopWatching(DWORD timeoutMs);

  DWORD MonitoringThreadId() const { return m_dwThreadID; }

 private:
  struct SearchState;

  static void FindICAWndAndThread_Thread(const std::shared_ptr<SearchState>& state, HANDLE stop);
  static int FindAndMonitorICAThread(SearchState& state, HANDLE stop);
  static void Cleanup(SearchState& state);

  std::shared_ptr<SearchState> m_state;
  std::unique_ptr<StoppableThread> m_thread;
  HANDLE m_hThreadForMonitoring = nullptr;  // owned by m_thread
  DWORD m_dwThreadID = 0;
};

// The steps of a search, each over the system seam.
int DV_FindICAPubAppThreadOfCurProcess(ActivationSystem& system, DVWndData& record);
void DV_FindCAPubAppThreadFromThreadID(ActivationSystem& system, DWORD threadId,
                                       DVWndData& record);
BOOL DV_EnumThreadWindowsProc_FindICAPubAppThread(ActivationSystem& system, HWND window,
                                                  DVWndData* record);
// The WH_CALLWNDPROC hook on the published application's thread.
LRESULT CALLBACK DV_ICAWindowCallWndProc(int code, WPARAM wParam, LPARAM lParam);

// The listener the hook reports to (set by the search thread); null when none.
IActivationListener* CurrentActivationListener();
// The hook installed by the last successful search; null when none.
HHOOK CurrentActivationHook();
