#include "CitrixActivationLib/CitrixActivationListener.h"

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"

namespace {

constexpr DWORD kStopOnDestructionMs = 2000;

DWORD ProcessIdOf(const std::shared_ptr<ActivationSystem>& system) {
  return system ? system->CurrentProcessId() : ::GetCurrentProcessId();
}

}  // namespace

CitrixActivationListener::CitrixActivationListener(FocusFunction activated,
                                                   FocusFunction deactivated,
                                                   std::shared_ptr<ActivationSystem> system,
                                                   WatcherOptions options)
    : DVWindowMsgWatcher(system, options),
      m_activated(std::move(activated)),
      m_deactivated(std::move(deactivated)) {
  KVX_TRACE("CitrixActivationListener::CitrixActivationListener");
  const std::wstring name = PublishedAppFoundEventName(ProcessIdOf(system));
  m_publishedAppFoundEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (!m_publishedAppFoundEvent.IsValid()) {
    KVX_LOG_LAST_ERROR("failed to create PublishedAppFoundEvent");
  }
}

CitrixActivationListener::~CitrixActivationListener() {
  KVX_TRACE("CitrixActivationListener::~CitrixActivationListener");
  // The search thread and the hook call this object's slots: they must be done with it before
  // its functions and event go.
  StopWatching(kStopOnDestructionMs);
}

void CitrixActivationListener::OnPublishedAppFound() {
  KVX_TRACE("CitrixActivationListener::OnPublishedAppFound");
  if (!m_publishedAppFoundEvent.IsValid() || !::SetEvent(m_publishedAppFoundEvent.Get())) {
    KVX_LOG_ERROR("", "not possible to set PublishedAppFoundEvent");
  }
}

void CitrixActivationListener::OnICAWindowActivated(HWND window) {
  if (m_activated) m_activated(window);
}

void CitrixActivationListener::OnICAWindowDeactivated(HWND window) {
  if (m_deactivated) m_deactivated(window);
}

std::wstring CitrixActivationListener::PublishedAppFoundEventName(uint64_t processId) {
  return L"QDLCALCompleted_" + std::to_wstring(processId);
}

ActivationWatcherFactory CitrixActivationListener::Factory(
    std::shared_ptr<ActivationSystem> system, WatcherOptions options) {
  return [system, options](FocusFunction activated, FocusFunction deactivated) {
    return std::make_unique<CitrixActivationListener>(std::move(activated),
                                                      std::move(deactivated), system, options);
  };
}
