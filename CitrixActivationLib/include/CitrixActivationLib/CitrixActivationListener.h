// The plug-in's watcher: tells the focus-following HID managers of this process through the
// named event "QDLCALCompleted_<process id>" that the published application's window exists,
// and passes every activation and deactivation of that window's thread to the two focus
// functions it was built with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CitrixActivationLib/DVWindowMsgWatcher.h"
#include "CommonLib/ScopedHandle2.h"

class CitrixActivationListener : public DVWindowMsgWatcher {
 public:
  // Creates the event (manual-reset, not signalled) for the process id the system reports.
  CitrixActivationListener(FocusFunction activated, FocusFunction deactivated,
                           std::shared_ptr<ActivationSystem> system = nullptr,
                           WatcherOptions options = {});
  ~CitrixActivationListener() override;

  void OnPublishedAppFound() override;
  void OnICAWindowActivated(HWND window) override;
  void OnICAWindowDeactivated(HWND window) override;

  // "QDLCALCompleted_<process id>", the event the focus-following managers wait for.
  static std::wstring PublishedAppFoundEventName(uint64_t processId);

  // Builds listeners over the system seam (Win32 when null) with the given search options.
  static ActivationWatcherFactory Factory(std::shared_ptr<ActivationSystem> system = nullptr,
                                          WatcherOptions options = {});

 private:
  FocusFunction m_activated;
  FocusFunction m_deactivated;
  ScopedHandle2 m_publishedAppFoundEvent;
};
