// RecorderDriveSearch: the pending drive search and its stoppable thread.
#include "drives/RecorderDriveSearch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/StoppableThread.h"
#include "manager/DeviceNotificationHandler.h"

namespace {

void CopyDriveText(char (&target)[RecorderDriveSearch::kDriveTextChars], const char* text) {
  std::snprintf(target, sizeof target, "%s", text != nullptr ? text : "");
}

bool HasEnded(StoppableThread& thread) {
  HANDLE handle = thread.GetThreadHandle();
  return handle == nullptr || WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

}  // namespace

RecorderDriveSearch& RecorderDriveSearch::Instance() {
  // Never destroyed: device managers that live in other static objects may still stop their
  // searches while the process or the library ends. A search nobody stopped is ended first.
  static RecorderDriveSearch* search = [] {
    auto* created = new RecorderDriveSearch();
    std::atexit([] { Instance().Stop(nullptr, kExitStopTimeoutMs); });
    return created;
  }();
  return *search;
}

RecorderDriveSearch::RecorderDriveSearch()
    : m_idle(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

RecorderDriveSearch::~RecorderDriveSearch() {
  GuardedCall(KVX_GUARD_SITE("Exception in ~RecorderDriveSearch"),
              [&] { Stop(nullptr, kExitStopTimeoutMs); });
}

bool RecorderDriveSearch::Start(HWND window, const char* driveText, uint32_t devInst, Body body) {
  KVX_TRACE("RecorderDriveSearch::Start");
  if (!body) return false;
  std::lock_guard<std::mutex> serial(m_startStop);
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_isPending) {
      KVX_LOG_INFO("a drive search is pending already");
      return false;
    }
  }
  // The thread of an earlier search has cleared its search and is about to end.
  if (m_thread) {
    m_thread->Stop(true, kStopTimeoutMs);
    if (!HasEnded(*m_thread)) {
      KVX_LOG_ERROR("", "the previous recorder drive thread has not ended");
      return false;
    }
    m_thread.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending = Pending{};
    m_pending.window = window;
    CopyDriveText(m_pending.driveText, driveText);
    m_pending.devInst = devInst;
    m_isPending = true;
    generation = ++m_generation;
    if (m_idle.IsValid()) ResetEvent(m_idle.Get());
  }
  auto thread = std::make_shared<StoppableThread>();
  bool started = thread->Start([this, generation, window, body = std::move(body)](HANDLE stop) {
    const bool ready = GuardedCall(KVX_GUARD_SITE("Exception in the recorder drive thread"),
                                   false, [&] { return body(*this, stop); });
    // Cleared first: the search it asks for must not find this search still pending.
    Finish(generation);
    if (ready && WaitForSingleObject(stop, 0) != WAIT_OBJECT_0 &&
        !PostMessageW(window, WM_APPEVENT_REENUMERATE_DEVICES, 0, 0)) {
      KVX_LOG_LAST_ERROR("PostMessage(WM_APPEVENT_REENUMERATE_DEVICES)");
    }
    return DWORD{0};
  });
  if (!started) {
    KVX_LOG_ERROR("", "the recorder drive thread could not be started");
    Finish(generation);
    return false;
  }
  m_thread = std::move(thread);
  m_threadWindow = window;
  return true;
}

bool RecorderDriveSearch::IsPending() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_isPending;
}

RecorderDriveSearch::Pending RecorderDriveSearch::Current() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_isPending ? m_pending : Pending{};
}

void RecorderDriveSearch::SetDriveText(const char* driveText) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_isPending) CopyDriveText(m_pending.driveText, driveText);
}

bool RecorderDriveSearch::Stop(HWND window, DWORD timeoutMs) {
  std::lock_guard<std::mutex> serial(m_startStop);
  if (!m_thread || (window != nullptr && m_threadWindow != window)) return true;
  KVX_TRACE("RecorderDriveSearch::Stop");
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    generation = m_generation;
  }
  m_thread->Stop(true, timeoutMs);
  const bool ended = HasEnded(*m_thread);
  if (ended) {
    m_thread.reset();
    m_threadWindow = nullptr;
  } else {
    KVX_LOG_ERROR("", "the recorder drive thread did not end in time");
  }
  Finish(generation);
  return ended;
}

bool RecorderDriveSearch::WaitUntilIdle(DWORD timeoutMs) const {
  return m_idle.IsValid() && WaitForSingleObject(m_idle.Get(), timeoutMs) == WAIT_OBJECT_0;
}

void RecorderDriveSearch::Finish(uint64_t generation) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (generation != m_generation || !m_isPending) return;
  m_pending = Pending{};
  m_isPending = false;
  if (m_idle.IsValid()) SetEvent(m_idle.Get());
}
