// RecorderDriveSearch: the process-wide pending drive search of the recorder seen as a disk.
//
// When a smart recorder's disk is there but its drive cannot be used yet, the device object is
// given up and a drive thread goes on looking for the drive; once the drive answers, the thread
// asks the device manager's notification window to search again, and the recorder is found anew
// with its drive ready. While such a search is pending, no other recorder disk is opened.
//
// The search holds {notification window, drive text, device instance}; all empty when none is
// pending. Its thread is a StoppableThread, so whoever owns the notification window can end it
// and wait for it (Stop) before the window's manager goes away; the drive thread never outlives
// a manager that stopped it. Every wait of the thread ends early when it is told to stop.
//
// Threads: every member may be called from any thread; one lock guards the pending search.
// The lock is never held while the thread is waited for or while the body runs its queries.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "CommonLib/ScopedHandle2.h"

class StoppableThread;

class RecorderDriveSearch {
 public:
  static constexpr size_t kDriveTextChars = 260;

  // The pending search: all zero when none is pending.
  struct Pending {
    HWND window = nullptr;
    char driveText[kDriveTextChars] = {};
    uint32_t devInst = 0;
  };

  // The drive thread's body: runs once with the stop event of its thread. It reads and updates
  // the search through Current and SetDriveText. When it returns, the search is cleared and,
  // when it returned true (the drive is ready) and was not told to stop, the notification window
  // is asked to search for devices again (WM_APPEVENT_REENUMERATE_DEVICES).
  using Body = std::function<bool(RecorderDriveSearch& search, HANDLE stopEvent)>;

  // How long a stop waits for the thread by default.
  static constexpr DWORD kStopTimeoutMs = 10000;
  // How long the end of the process or library waits for a search nobody stopped. Short: at
  // library unload a thread cannot end while the loader waits for it.
  static constexpr DWORD kExitStopTimeoutMs = 2000;

  // The search of the process. It lives until the process ends; a search still running when
  // the process or the library ends (at exit) is stopped then.
  static RecorderDriveSearch& Instance();

  RecorderDriveSearch();
  // Stops a thread that still runs (bounded wait).
  ~RecorderDriveSearch();
  RecorderDriveSearch(const RecorderDriveSearch&) = delete;
  RecorderDriveSearch& operator=(const RecorderDriveSearch&) = delete;

  // Sets the pending search and starts its thread. False, and nothing changed, when a search is
  // pending already or the thread cannot be started.
  bool Start(HWND window, const char* driveText, uint32_t devInst, Body body);

  bool IsPending() const;
  // A copy of the pending search.
  Pending Current() const;
  // Records the drive the thread found.
  void SetDriveText(const char* driveText);

  // Ends the search of `window` (null: any): tells its thread to stop, waits up to timeoutMs for
  // it and clears the search. A thread that already ended is waited for too. False when the
  // thread did not end in time (it ends on its own later; this object must outlive it).
  bool Stop(HWND window, DWORD timeoutMs = kStopTimeoutMs);

  // Waits until no search is pending; false after the time-out.
  bool WaitUntilIdle(DWORD timeoutMs) const;

 private:
  // Ends the search started as `generation`, unless a newer one replaced it.
  void Finish(uint64_t generation);

  // Serialises Start and Stop, so one thread at a time is started, kept and waited for. Taken
  // before m_lock; the thread never takes it.
  std::mutex m_startStop;
  mutable std::mutex m_lock;
  Pending m_pending;
  bool m_isPending = false;
  uint64_t m_generation = 0;
  ScopedHandle2 m_idle;                       // manual-reset event, set while no search is pending
  std::shared_ptr<StoppableThread> m_thread;  // the last thread started, until waited for
  HWND m_threadWindow = nullptr;              // the window of its search
};
