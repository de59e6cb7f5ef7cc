#include "CitrixClient/ActivationWatcherStandIn.h"

#include "CommonLib/Log.h"

ActivationWatcherStandIn::ActivationWatcherStandIn(FocusFunction activated,
                                                   FocusFunction deactivated)
    : m_activated(std::move(activated)), m_deactivated(std::move(deactivated)) {
  KVX_TRACE("CitrixActivationListener::CitrixActivationListener");
}

int ActivationWatcherStandIn::InitAndStart() {
  KVX_TRACE("DVWindowMsgWatcher::InitAndStart");
  KVX_LOG_INFO("Create FindAndMonitorICAThread thread");
  int starts = ++m_starts;
  KVX_LOG_VALUE("activationWatcherStarts", "%d", starts);
  return 0;
}

void ActivationWatcherStandIn::ReportActivation(HWND window) {
  if (m_activated) m_activated(window);
}

void ActivationWatcherStandIn::ReportDeactivation(HWND window) {
  if (m_deactivated) m_deactivated(window);
}

ActivationWatcherFactory ActivationWatcherStandIn::Factory() {
  return [](FocusFunction activated, FocusFunction deactivated) {
    return std::make_unique<ActivationWatcherStandIn>(std::move(activated),
                                                      std::move(deactivated));
  };
}
