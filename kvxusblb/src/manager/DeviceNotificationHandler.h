// The device-notification thread of one HID manager.
//
// A thread with a hidden top-level window that receives the system's device-arrival,
// device-removal and power notifications and the library's own messages, and turns them into
// the manager's AddDevice, RemoveDevice, RegisterDevice and SimulateButtonEvent. Devices
// register their handles on the window so that the removal of one device is reported for its
// handle; the device lists post their registration requests to it.
//
// Messages the window accepts from any sender in the session:
//   WM_APPEVENT_REGISTERDEVICE       wParam device handle, lParam delay in ms (capped)
//   WM_APPEVENT_REENUMERATE_DEVICES  search for new devices
//   WM_APPEVENT_SIMULATE_BUTTON      the manager's SimulateButtonEvent(wParam, lParam)
//
// Threads: every manager call made from here runs on the notification thread, a StoppableThread.
// It blocks in GetMessage, so it is told to stop by a flag and a WM_QUIT rather than by the stop
// event alone; its window is created and destroyed on it. The thread uses this handler and the
// manager, which therefore never go away under it: ShutDownThread (and the destructor) wait for
// the thread to end, and a thread that did not start in time is stopped and waited for as well.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CommonLib/ScopedHandle2.h"
#include "kvxusblb/HidSystem.h"

class CHidManagerBase;
class StoppableThread;

inline constexpr UINT WM_APPEVENT_REGISTERDEVICE = WM_USER + 100;       // 0x0464
inline constexpr UINT WM_APPEVENT_REENUMERATE_DEVICES = WM_USER + 101;  // 0x0465
inline constexpr UINT WM_APPEVENT_SIMULATE_BUTTON = 0x0312;

class CDeviceNotificationHandler {
 public:
  static constexpr DWORD kStartTimeoutMs = 3000;
  static constexpr DWORD kStopTimeoutMs = 30000;
  // Longest delay a registration request may ask for: the delay comes from a window message
  // any process in the session can send.
  static constexpr DWORD kMaxRegisterDelayMs = 2000;
  // Handler windows a process can have at a time.
  static constexpr size_t kMaxWindows = 256;

  CDeviceNotificationHandler();
  virtual ~CDeviceNotificationHandler();
  CDeviceNotificationHandler(const CDeviceNotificationHandler&) = delete;
  CDeviceNotificationHandler& operator=(const CDeviceNotificationHandler&) = delete;

  // Starts the thread and its window for `manager` (not owned; it must outlive the thread).
  // 1 when the window runs; 0 when already running, on a missing manager or on failure.
  int StartUpThread(HINSTANCE hInstance, CHidManagerBase* manager);
  // Releases the notifications, ends the thread and waits for it (up to kStopTimeoutMs). 1 when
  // stopped (or not running); 0 on time-out, and the thread is then still waited for by the
  // destructor.
  int ShutDownThread();

  // The window, after a successful start; null otherwise.
  HWND GetNotificationWindowHandle() const { return m_hWnd.load(); }
  bool IsRunning() const { return m_bRunning.load(); }
  bool IsSuspended() const { return m_bSuspended.load(); }

  // Registers `window` for the arrival and removal of HID and disk interfaces; 1, or 0 after
  // an exception. A failed registration is logged and leaves that class unregistered.
  int RegisterDeviceInterfaceNotification(HWND window);
  // Releases both registrations; 1, or 0 when one could not be released.
  int UnRegisterDeviceInterfaceNotification();

  // Number of handler windows of the process (the shared window table).
  static size_t WindowCount();

 private:
  static DWORD DeviceNotificationThreadProc(CDeviceNotificationHandler* handler);
  static LRESULT CALLBACK ApplicationHandlerWndProc(HWND window, UINT message, WPARAM wParam,
                                                    LPARAM lParam);
  void RunThread();
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void HandleDeviceChange(WPARAM event, LPARAM data);
  void HandlePowerManEvent(WPARAM event, LPARAM data);
  void RegisterDevice(WPARAM device);
  void Reenumerate();
  void SimulateButtonEvent(WPARAM wParam, LPARAM lParam);
  // Asks the thread to end and waits for it; 1 when it ended within kStopTimeoutMs.
  int StopThread();

  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bSuspended{false};
  std::atomic<bool> m_bStopRequested{false};
  // Set by a suspend until the next resume message (a registration does not clear it).
  bool m_bRemovedForSuspend = false;
  ScopedHandle2 m_hStartSemaphore;
  HINSTANCE m_hInstance = nullptr;
  std::atomic<HWND> m_hWnd{nullptr};
  // The running (or still ending) thread; none before the start and after a completed stop.
  std::unique_ptr<StoppableThread> m_thread;
  DWORD m_dwThreadId = 0;
  CHidManagerBase* m_pHidManager = nullptr;
  HDEVNOTIFY m_hHidNotification = nullptr;
  HDEVNOTIFY m_hDiskNotification = nullptr;
};
