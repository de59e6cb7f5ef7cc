#include "CitrixActivationLib/DVWindowMsgWatcher.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/StoppableThread.h"

namespace {

// Read by the hook on the published application's thread without a lock.
std::atomic<IActivationListener*> g_pDVWindowMsgWatcher{nullptr};
std::atomic<HHOOK> g_hHookICWWndThreadSav{nullptr};

// How long a watcher that goes away waits for its search thread.
constexpr DWORD kStopOnDestructionMs = 2000;
constexpr int kTextCapacity = 256;

std::string WithHex(uint64_t value) { return fmt::format("{} hex: {:x}", value, value); }

std::string HandleText(const void* handle) {
  return WithHex(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
}

void LogValue(const char* name, const std::string& text) {
  KVX_LOG_VALUE(name, "%s", text.c_str());
}

void LogCalError(const std::string& text) { KVX_LOG_ERROR("", text.c_str()); }

void LogFoundWindow(const DVWndData& record) {
  const std::string thread = fmt::format("{}  hex: {:x}", record.dwThreadID, record.dwThreadID);
  switch (record.iCxEnvironment) {
    case kCxPublishedApplication:
      LogValue("rDVWndData_p.hWnd",
               HandleText(record.hWnd) + "  ICA PUB APP WINDOW FOUND of thread ID: " + thread);
      break;
    case kCxServerOrDesktop:
      LogValue("rDVWndData_p.hWnd", HandleText(record.hWnd) +
                                        "  ICA XenServer/XenDesktop WINDOW FOUND of thread ID: " +
                                        thread);
      break;
    default:
      LogCalError(fmt::format("Window handle returned with unknown Citrix environment: {}",
                              record.iCxEnvironment));
      break;
  }
}

// The text a narrow window call wrote, cut at the buffer's end whatever the call returned.
std::string TextOf(const char* buffer, int length) {
  if (length <= 0) return std::string();
  return std::string(buffer, strnlen(buffer, static_cast<size_t>(kTextCapacity)));
}

// True when the parent marks a whole remote desktop; logs what it read.
bool HasServerParent(ActivationSystem& system, HWND window) {
  HWND parent = system.GetParent(window);
  LogValue("hWndParent", HandleText(parent));
  if (!parent) return false;
  char caption[kTextCapacity] = {};
  const int length = system.GetWindowTextA(parent, caption, kTextCapacity);
  caption[kTextCapacity - 1] = '\0';
  LogValue("iRet", std::to_string(length));
  const std::string text = TextOf(caption, length);
  if (text.empty()) {
    LogValue("GetLastError", std::to_string(::GetLastError()));
  } else {
    LogValue("szCaption", text);
  }
  return text == kServerWindowCaption;
}

bool HasPublishedAppClass(ActivationSystem& system, HWND window) {
  char className[kTextCapacity] = {};
  const int length = system.GetClassNameA(window, className, kTextCapacity);
  className[kTextCapacity - 1] = '\0';
  if (length == 0) {
    LogCalError("GetClassName() returned 0");
    KVX_LOG_LAST_ERROR("Error in CAL");
    return false;
  }
  const std::string text = TextOf(className, length);
  LogValue("szClassName", text);
  if (text != kPublishedAppWindowClass) {
    KVX_LOG_INFO("Window has not class Transparent Windows Client -> no match");
    return false;
  }
  return true;
}

bool HasSystemMenu(ActivationSystem& system, HWND window) {
  WINDOWINFO info{};
  info.cbSize = sizeof(info);
  if (!system.GetWindowInfo(window, info)) {
    LogCalError("GetWindowInfo() returned 0");
    KVX_LOG_LAST_ERROR("Error in CAL");
    return false;
  }
  LogValue("windowInfo.dwStyle", WithHex(info.dwStyle));
  LogValue("windowInfo.dwExStyle", WithHex(info.dwExStyle));
  if ((info.dwStyle & WS_SYSMENU) == 0) {
    KVX_LOG_INFO("Window does not have WS_SYSMENU -> no match");
    return false;
  }
  return true;
}

void RunMessageLoop() {
  MSG msg;
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return;
    if (got == -1) {
      LogCalError("GetMessage() returned -1");
      KVX_LOG_LAST_ERROR("Error in CAL");
      continue;
    }
    LogValue("msg.message", std::to_string(msg.message));
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

}  // namespace

// What the search thread uses; it outlives a watcher that gave up waiting for the thread.
struct DVWindowMsgWatcher::SearchState {
  std::shared_ptr<ActivationSystem> system;
  WatcherOptions options;
  std::mutex lock;                          // listener, thread
  IActivationListener* listener = nullptr;  // cleared when the watcher stops watching
  HANDLE thread = nullptr;                  // the search thread (for its log only)

  void ReportPublishedAppFound() {
    std::lock_guard<std::mutex> guard(lock);
    if (listener) listener->OnPublishedAppFound();
  }
};

IActivationListener* CurrentActivationListener() { return g_pDVWindowMsgWatcher.load(); }

HHOOK CurrentActivationHook() { return g_hHookICWWndThreadSav.load(); }

DVWindowMsgWatcher::DVWindowMsgWatcher(std::shared_ptr<ActivationSystem> system,
                                       WatcherOptions options)
    : m_state(std::make_shared<SearchState>()) {
  KVX_TRACE("DVWindowMsgWatcher::DVWindowMsgWatcher");
  m_state->system = system ? std::move(system) : std::make_shared<Win32ActivationSystem>();
  m_state->options = options;
  m_state->listener = this;
}

DVWindowMsgWatcher::~DVWindowMsgWatcher() {
  KVX_TRACE("DVWindowMsgWatcher::~DVWindowMsgWatcher");
  StopWatching(kStopOnDestructionMs);
}

int DVWindowMsgWatcher::InitAndStart() {
  KVX_TRACE("DVWindowMsgWatcher::InitAndStart");
  return CreateThread();
}

namespace {

// The search thread serves the process for its whole life and runs this module's code: were
// the module unloaded under it (a host that frees the plug-in; a stop at process detach cannot
// wait for a thread under the loader lock), the thread would run on in unmapped code. So the
// module stays loaded once the thread exists, as it does once the hook is installed.
void KeepThisModuleLoaded() {
  HMODULE pinned = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&KeepThisModuleLoaded), &pinned);
}

}  // namespace

int DVWindowMsgWatcher::CreateThread() {
  KVX_LOG_INFO("Create FindAndMonitorICAThread thread");
  KeepThisModuleLoaded();
  auto thread = std::make_unique<StoppableThread>();
  std::shared_ptr<SearchState> state = m_state;
  const bool started = thread->Start([state](HANDLE stop) {
    GuardedCall(KVX_GUARD_SITE("DVWindowMsgWatcher::FindICAWndAndThread_Thread failed"),
                [&] { FindICAWndAndThread_Thread(state, stop); });
    return DWORD{0};
  });
  if (!started) {
    LogCalError("from ::CreateThread()");
    KVX_LOG_LAST_ERROR("Error in CAL");
    return 1;
  }
  m_hThreadForMonitoring = thread->GetThreadHandle();
  m_dwThreadID = ::GetThreadId(m_hThreadForMonitoring);
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->thread = m_hThreadForMonitoring;
  }
  m_thread = std::move(thread);
  LogValue("m_hThreadForMonitoring", HandleText(m_hThreadForMonitoring));
  LogValue("m_dwThreadID", WithHex(m_dwThreadID));
  return 0;
}

void DVWindowMsgWatcher::StopWatching(DWORD timeoutMs) {
  IActivationListener* self = this;
  g_pDVWindowMsgWatcher.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->listener = nullptr;
  }
  if (!m_thread) return;
  // The stop event ends the search; a thread already in its message loop needs the quit
  // message. It makes its queue before it looks at the stop event, so one of the two reaches it.
  m_thread->Stop(false);
  ::PostThreadMessageW(m_dwThreadID, WM_QUIT, 0, 0);
  m_thread->Stop(true, timeoutMs);
}

void DVWindowMsgWatcher::FindICAWndAndThread_Thread(const std::shared_ptr<SearchState>& state,
                                                    HANDLE stop) {
  KVX_TRACE("DVWindowMsgWatcher::FindICAWndAndThread_Thread");
  {
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->listener) {
      LogCalError("pvParam_p == NULL");
      return;
    }
    g_pDVWindowMsgWatcher.store(state->listener);
  }
  if (FindAndMonitorICAThread(*state, stop) != 0) Cleanup(*state);
}

int DVWindowMsgWatcher::FindAndMonitorICAThread(SearchState& state, HANDLE stop) {
  KVX_TRACE("DVWindowMsgWatcher::FindAndMonitorICAThread");
  ActivationSystem& system = *state.system;
  DVWndData record;
  int attempts = 0;
  int searchResult = 0;
  bool found = false;
  for (;;) {
    searchResult = DV_FindICAPubAppThreadOfCurProcess(system, record);
    if (searchResult != 0) {
      LogCalError(fmt::format("DV_FindICAPubAppThreadOfCurProcess() returned: {}", searchResult));
      break;
    }
    if (record.iCxEnvironment == kCxPublishedApplication && record.hWnd) {
      KVX_LOG_INFO("ICA Published Application window and thread found");
      LogValue("dvWndData.dwThreadID", WithHex(record.dwThreadID));
      HHOOK hook = system.InstallCallWndProcHook(DV_ICAWindowCallWndProc, record.dwThreadID);
      if (!hook) {
        LogCalError("SetWindowsHookEx() returned NULL");
        KVX_LOG_LAST_ERROR("Error in CAL");
      }
      g_hHookICWWndThreadSav.store(hook);
      state.ReportPublishedAppFound();
      LogValue("g_hHookICWWndThreadSav", HandleText(hook));
      found = true;
      break;
    }
    if (record.iCxEnvironment == kCxServerOrDesktop) {
      KVX_LOG_INFO("Session is XenServer or XenDesktop - no Automatic Button Support Handling "
                   "supported");
      break;
    }
    // The interval is the stop event's wait, so a watcher that goes away ends the search now.
    if (::WaitForSingleObject(stop, state.options.intervalMs) != WAIT_TIMEOUT) break;
    if (++attempts >= state.options.maxAttempts) {
      KVX_LOG_INFO(fmt::format("===== Max count reached and no ICA window and thread found - stop "
                               "searching! Max count: {}",
                               state.options.maxAttempts)
                       .c_str());
      break;
    }
  }
  if (!found) {
    KVX_LOG_INFO("===== NO ICA window and thread found -> thread function exits");
    return -1;
  }
  MSG msg;
  ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue a quit message is posted to
  if (::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return searchResult;
  RunMessageLoop();
  return searchResult;
}

void DVWindowMsgWatcher::Cleanup(SearchState& state) {
  KVX_TRACE("DVWindowMsgWatcher::Cleanup");
  std::lock_guard<std::mutex> guard(state.lock);
  LogValue("m_dwThreadID", WithHex(::GetCurrentThreadId()));
  LogValue("m_hThreadForMonitoring", HandleText(state.thread));
  LogValue("g_pDVWindowMsgWatcher", HandleText(g_pDVWindowMsgWatcher.load()));
  IActivationListener* listener = state.listener;
  if (listener) g_pDVWindowMsgWatcher.compare_exchange_strong(listener, nullptr);
}

int DV_FindICAPubAppThreadOfCurProcess(ActivationSystem& system, DVWndData& record) {
  KVX_TRACE("DV_FindICAPubAppThreadOfCurProcess");
  record = DVWndData{};
  const DWORD processId = system.CurrentProcessId();
  LogValue("dwProcessID", WithHex(processId));
  std::vector<ActivationThreadEntry> threads;
  DWORD walkEnd = ERROR_NO_MORE_FILES;
  if (!system.SnapshotThreads(threads, walkEnd)) {
    LogCalError("CreateToolhelp32Snapshot() returned INVALID_HANDLE_VALUE");
    KVX_LOG_LAST_ERROR("Error in CAL");
    return -1;
  }
  for (const ActivationThreadEntry& thread : threads) {
    if (thread.ownerProcessId != processId) continue;
    LogValue("threadEntry32.th32ThreadID", WithHex(thread.threadId));
    DV_FindCAPubAppThreadFromThreadID(system, thread.threadId, record);
    if (!record.hWnd) continue;
    record.dwProcessID = processId;
    record.dwThreadID = thread.threadId;
    LogFoundWindow(record);
    return 0;
  }
  int result = 0;
  if (walkEnd == ERROR_NO_MORE_FILES) {
    KVX_LOG_INFO("No more threads in snap shot or a window found");
  } else {
    LogCalError("Thread32First() or Thread32Next() returned 0");
    KVX_LOG_ERROR_CODE(walkEnd, "Error in CAL");
    result = -1;
  }
  KVX_LOG_INFO("===== Currently no ICA window found - no Automatic Button Focus Handle possible!");
  return result;
}

void DV_FindCAPubAppThreadFromThreadID(ActivationSystem& system, DWORD threadId,
                                       DVWndData& record) {
  KVX_TRACE("DV_FindCAPubAppThreadFromThreadID");
  record = DVWndData{};
  LogValue("dwThredID_p", WithHex(threadId));
  system.EnumerateThreadWindows(threadId, [&](HWND window) {
    return DV_EnumThreadWindowsProc_FindICAPubAppThread(system, window, &record) != FALSE;
  });
  LogValue("rDVWndData_p.hWnd", HandleText(record.hWnd));
  LogValue("rDVWndData_p.iCxEnvironment", std::to_string(record.iCxEnvironment));
}

BOOL DV_EnumThreadWindowsProc_FindICAPubAppThread(ActivationSystem& system, HWND window,
                                                  DVWndData* record) {
  KVX_TRACE("DV_EnumThreadWindowsProc_FindICAPubAppThread");
  LogValue("hWnd_p", HandleText(window));
  if (!window) {
    LogCalError("hWnd_p == NULL");
    return TRUE;
  }
  if (!record) {
    LogCalError("lParam_p == NULL");
    return TRUE;
  }
  // GetParent, not the ancestor one level up: for a top-level window that is the desktop, while
  // GetParent gives the owner of a popup, which is where a whole desktop's "Server" window sits.
  if (HasServerParent(system, window)) {
    KVX_LOG_INFO("Window has a parent with caption 'Server' XenServer or XenDesktop -> stop "
                 "searching");
    record->hWnd = window;
    record->iCxEnvironment = kCxServerOrDesktop;
    return FALSE;
  }
  if (!HasPublishedAppClass(system, window)) return TRUE;
  if (system.GetOwner(window)) {
    KVX_LOG_INFO("Window has owner -> no match");
    return TRUE;
  }
  if (!HasSystemMenu(system, window)) return TRUE;
  record->hWnd = window;
  record->iCxEnvironment = kCxPublishedApplication;
  KVX_LOG_INFO("===== FOUND PUBLISHED APPLICATION ICA WINDOW ===== ");
  LogValue("pDVWndData->hWnd", HandleText(window));
  ::SetLastError(0);
  return FALSE;
}

LRESULT CALLBACK DV_ICAWindowCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
  GuardedCall(KVX_GUARD_SITE("DV_ICAWindowCallWndProc failed"), [&] {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code != HC_ACTION || !call || call->message != WM_ACTIVATE) return;
    IActivationListener* listener = g_pDVWindowMsgWatcher.load();
    if (LOWORD(call->wParam) == WA_INACTIVE) {
      KVX_LOG_INFO("WM_ACTIVATE - ICA Window DEACTIVATED");
      if (listener) listener->OnICAWindowDeactivated(call->hwnd);
    } else {
      KVX_LOG_INFO("WM_ACTIVATE - ICA Window ACTIVATED");
      if (listener) listener->OnICAWindowActivated(call->hwnd);
    }
  });
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
