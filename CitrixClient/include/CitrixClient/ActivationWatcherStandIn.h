// Stands in for the window search and its activation hook until they exist: a start is logged
// and counted, no thread runs, and the focus functions are only called by ReportActivation and
// ReportDeactivation.
#pragma once

#include <atomic>

#include "CitrixActivationLib/ActivationWatcher.h"

class ActivationWatcherStandIn : public ActivationWatcher {
 public:
  ActivationWatcherStandIn(FocusFunction activated, FocusFunction deactivated);

  int InitAndStart() override;

  int StartCount() const { return m_starts.load(); }
  // What the activation hook would do for WM_ACTIVATE of the published application's window.
  void ReportActivation(HWND window);
  void ReportDeactivation(HWND window);

  static ActivationWatcherFactory Factory();

 private:
  FocusFunction m_activated;
  FocusFunction m_deactivated;
  std::atomic<int> m_starts{0};
};
