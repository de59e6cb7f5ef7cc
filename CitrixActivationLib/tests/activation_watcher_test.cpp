// The published-application watcher over a scripted system: which window a search takes, what
// the search thread does with the result (hook, event, giving up) and what the hook reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CitrixActivationLib/CitrixActivationListener.h"
#include "LogRecords.h"

namespace {

HWND Window(uintptr_t value) { return reinterpret_cast<HWND>(value); }

constexpr DWORD kAppThread = 0x501;
constexpr DWORD kOtherThread = 0x502;
constexpr DWORD kAppStyle = WS_OVERLAPPEDWINDOW;  // has WS_SYSMENU
constexpr char kAppClass[] = "Transparent Windows Client";

struct FakeWindow {
  HWND window;
  DWORD thread;
  std::string className = kAppClass;
  DWORD style = kAppStyle;
  HWND parent = nullptr;
  HWND owner = nullptr;
};

// Threads and windows as a test lays them out; the windows of `appearing` join the layout from
// the search numbered `appearsAtSearch` (1-based) on.
class FakeSystem : public ActivationSystem {
 public:
  explicit FakeSystem(DWORD processId) : m_processId(processId) {
    threads = {{0x400, 7}, {kAppThread, processId}, {kOtherThread, processId}};
  }

  DWORD CurrentProcessId() override { return m_processId; }

  bool SnapshotThreads(std::vector<ActivationThreadEntry>& out, DWORD& walkEnd) override {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_searches;
    if (snapshotFails) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    out = threads;
    walkEnd = walkEndError;
    return true;
  }

  void EnumerateThreadWindows(DWORD threadId, const std::function<bool(HWND)>& visit) override {
    for (const FakeWindow& w : Layout()) {
      if (w.thread == threadId && !visit(w.window)) return;
    }
  }

  HWND GetParent(HWND window) override { return Find(window).parent; }
  HWND GetOwner(HWND window) override { return Find(window).owner; }

  int GetWindowTextA(HWND window, char* text, int capacity) override {
    auto found = captions.find(window);
    std::string caption = found == captions.end() ? std::string() : found->second;
    return CopyOut(caption, text, capacity);
  }

  int GetClassNameA(HWND window, char* name, int capacity) override {
    return CopyOut(Find(window).className, name, capacity);
  }

  bool GetWindowInfo(HWND window, WINDOWINFO& info) override {
    info.dwStyle = Find(window).style;
    info.dwExStyle = 0;
    return true;
  }

  HHOOK InstallCallWndProcHook(HOOKPROC procedure, DWORD threadId) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hookedThreads.push_back(threadId);
    m_hookProcedure = procedure;
    return reinterpret_cast<HHOOK>(0x7700);
  }

  int Searches() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_searches;
  }
  std::vector<DWORD> HookedThreads() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hookedThreads;
  }

  std::vector<ActivationThreadEntry> threads;
  std::vector<FakeWindow> windows;
  std::vector<FakeWindow> appearing;
  int appearsAtSearch = 1;
  std::map<HWND, std::string> captions;
  bool snapshotFails = false;
  DWORD walkEndError = ERROR_NO_MORE_FILES;

 private:
  std::vector<FakeWindow> Layout() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<FakeWindow> layout = windows;
    if (m_searches >= appearsAtSearch) layout.insert(layout.end(), appearing.begin(), appearing.end());
    return layout;
  }

  FakeWindow Find(HWND window) {
    for (const FakeWindow& w : Layout()) {
      if (w.window == window) return w;
    }
    return FakeWindow{window, 0, "", 0};
  }

  static int CopyOut(const std::string& text, char* out, int capacity) {
    const int n = static_cast<int>(text.size()) < capacity - 1 ? static_cast<int>(text.size())
                                                               : capacity - 1;
    std::memcpy(out, text.data(), static_cast<size_t>(n));
    out[n] = '\0';
    return n;
  }

  const DWORD m_processId;
  std::mutex m_lock;
  int m_searches = 0;
  std::vector<DWORD> m_hookedThreads;
  HOOKPROC m_hookProcedure = nullptr;
};

// A process id of this test's own for each watcher, so that its "QDLCALCompleted_" event is
// fresh: no other watcher of this or a parallel test set it before.
DWORD FreshProcessId() {
  static std::atomic<DWORD> next{0};
  return 0x10000000 + ::GetCurrentProcessId() * 16 + next++;
}

bool PublishedAppFoundEventIsSet(DWORD processId, DWORD waitMs) {
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE,
                              CitrixActivationListener::PublishedAppFoundEventName(processId).c_str());
  if (!event) return false;
  const bool set = ::WaitForSingleObject(event, waitMs) == WAIT_OBJECT_0;
  ::CloseHandle(event);
  return set;
}

bool WaitForLog(const std::string& level, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!kvxtest::LogContains(level, text)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// One search: which window is taken.

struct SearchCase {
  const char* name;
  std::vector<FakeWindow> windows;
  std::map<HWND, std::string> captions;
  int environment;
  HWND found;
  DWORD foundThread;
  const char* logged;  // an INFO record the search writes
};

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, TakesTheWindowOfThePart) {
  const SearchCase& c = GetParam();
  FakeSystem system(FreshProcessId());
  system.windows = c.windows;
  system.captions = c.captions;
  kvxtest::ClearLogRecords();
  DVWndData record;
  EXPECT_EQ(0, DV_FindICAPubAppThreadOfCurProcess(system, record));
  EXPECT_EQ(c.environment, record.iCxEnvironment);
  EXPECT_EQ(c.found, record.hWnd);
  EXPECT_EQ(c.found ? c.foundThread : 0u, record.dwThreadID);
  EXPECT_TRUE(kvxtest::LogContains("INFO", c.logged)) << c.logged;
}

const HWND kApp = Window(0x1010);
const HWND kSecond = Window(0x1020);
const HWND kServer = Window(0x1030);
const HWND kPlainOwner = Window(0x1040);

INSTANTIATE_TEST_SUITE_P(
    Windows, SearchTest,
    ::testing::Values(
        SearchCase{"PublishedApp", {{kApp, kAppThread}}, {}, 1, kApp, kAppThread,
                   "===== FOUND PUBLISHED APPLICATION ICA WINDOW ===== "},
        SearchCase{"OnALaterThread", {{kApp, kOtherThread}}, {}, 1, kApp, kOtherThread,
                   "===== FOUND PUBLISHED APPLICATION ICA WINDOW ===== "},
        SearchCase{"OtherClassSkipped",
                   {{kApp, kAppThread, "Other"}, {kSecond, kAppThread}}, {}, 1, kSecond,
                   kAppThread, "Window has not class Transparent Windows Client -> no match"},
        SearchCase{"OwnedSkipped",
                   {{kApp, kAppThread, kAppClass, kAppStyle, nullptr, kPlainOwner},
                    {kSecond, kAppThread}},
                   {}, 1, kSecond, kAppThread, "Window has owner -> no match"},
        SearchCase{"WithoutSysMenuSkipped",
                   {{kApp, kAppThread, kAppClass, WS_POPUP | WS_CAPTION}, {kSecond, kAppThread}},
                   {}, 1, kSecond, kAppThread, "Window does not have WS_SYSMENU -> no match"},
        SearchCase{"NothingFound",
                   {{kApp, kAppThread, "Other"}}, {}, 0, nullptr, 0,
                   "===== Currently no ICA window found - no Automatic Button Focus Handle "
                   "possible!"},
        // The "Server" owner of a popup is what GetParent returns; it ends the search before
        // the class is even looked at.
        SearchCase{"ServerParentStops",
                   {{kApp, kAppThread, "Other", WS_POPUP, kServer, kServer},
                    {kSecond, kAppThread}},
                   {{kServer, "Server"}}, 2, kApp, kAppThread,
                   "Window has a parent with caption 'Server' XenServer or XenDesktop -> stop "
                   "searching"},
        SearchCase{"OtherParentCaptionGoesOn",
                   {{kApp, kAppThread, kAppClass, WS_POPUP | WS_SYSMENU, kServer, nullptr}},
                   {{kServer, "Server 2"}}, 1, kApp, kAppThread,
                   "===== FOUND PUBLISHED APPLICATION ICA WINDOW ===== "}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(Search, ThreadsOfOtherProcessesAreNotLookedAt) {
  FakeSystem system(FreshProcessId());
  system.windows = {{kApp, 0x400}};  // thread 0x400 belongs to process 7
  DVWndData record;
  EXPECT_EQ(0, DV_FindICAPubAppThreadOfCurProcess(system, record));
  EXPECT_EQ(nullptr, record.hWnd);
}

TEST(Search, AFailedSnapshotOrThreadWalkIsAnError) {
  FakeSystem noSnapshot(FreshProcessId());
  noSnapshot.snapshotFails = true;
  DVWndData record;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(-1, DV_FindICAPubAppThreadOfCurProcess(noSnapshot, record));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "CreateToolhelp32Snapshot() returned INVALID_HANDLE_VALUE"));

  FakeSystem brokenWalk(FreshProcessId());
  brokenWalk.walkEndError = ERROR_INVALID_HANDLE;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(-1, DV_FindICAPubAppThreadOfCurProcess(brokenWalk, record));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Thread32First() or Thread32Next() returned 0"));
}

TEST(Search, NullWindowsAndRecordsAreSkipped) {
  FakeSystem system(FreshProcessId());
  DVWndData record;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(TRUE, DV_EnumThreadWindowsProc_FindICAPubAppThread(system, nullptr, &record));
  EXPECT_EQ(TRUE, DV_EnumThreadWindowsProc_FindICAPubAppThread(system, kApp, nullptr));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "hWnd_p == NULL"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "lParam_p == NULL"));
}

// ---------------------------------------------------------------------------------------------
// The search thread.

struct FocusCalls {
  std::mutex lock;
  std::vector<std::pair<char, HWND>> calls;  // 'a' activated, 'd' deactivated
  std::vector<std::pair<char, HWND>> Take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::move(calls);
  }
};

struct WatcherBench {
  explicit WatcherBench(WatcherOptions options = {10, 1})
      : processId(FreshProcessId()), system(std::make_shared<FakeSystem>(processId)) {
    kvxtest::ClearLogRecords();
    factory = CitrixActivationListener::Factory(system, options);
  }
  std::unique_ptr<ActivationWatcher> Start() {
    auto watcher = factory(
        [this](HWND w) { std::lock_guard<std::mutex> g(focus.lock); focus.calls.push_back({'a', w}); },
        [this](HWND w) { std::lock_guard<std::mutex> g(focus.lock); focus.calls.push_back({'d', w}); });
    EXPECT_EQ(0, watcher->InitAndStart());
    return watcher;
  }
  DWORD processId;
  std::shared_ptr<FakeSystem> system;
  ActivationWatcherFactory factory;
  FocusCalls focus;
};

TEST(Watcher, AFoundWindowGetsTheHookAndSetsTheEvent) {
  WatcherBench bench;
  bench.system->windows = {{kApp, kAppThread}};
  auto watcher = bench.Start();
  EXPECT_TRUE(PublishedAppFoundEventIsSet(bench.processId, 5000));
  EXPECT_EQ(std::vector<DWORD>{kAppThread}, bench.system->HookedThreads());
  EXPECT_TRUE(WaitForLog("INFO", "ICA Published Application window and thread found"));
  EXPECT_EQ(1, bench.system->Searches());
  // The thread now waits in its message loop; stopping it ends that.
  static_cast<DVWindowMsgWatcher&>(*watcher).StopWatching(5000);
  EXPECT_FALSE(kvxtest::LogContains("INFO", "===== NO ICA window and thread found"));
}

TEST(Watcher, AWindowThatAppearsLaterIsFoundByALaterSearch) {
  WatcherBench bench;
  bench.system->appearing = {{kApp, kAppThread}};
  bench.system->appearsAtSearch = 3;
  auto watcher = bench.Start();
  EXPECT_TRUE(PublishedAppFoundEventIsSet(bench.processId, 5000));
  EXPECT_EQ(3, bench.system->Searches());
  EXPECT_EQ(std::vector<DWORD>{kAppThread}, bench.system->HookedThreads());
}

TEST(Watcher, AServerOwnerEndsTheSearchWithoutHookOrEvent) {
  WatcherBench bench;
  bench.system->windows = {{kApp, kAppThread, kAppClass, WS_POPUP | WS_SYSMENU, kServer, kServer}};
  bench.system->captions = {{kServer, "Server"}};
  auto watcher = bench.Start();
  ASSERT_TRUE(WaitForLog("INFO", "===== NO ICA window and thread found -> thread function exits"));
  EXPECT_TRUE(kvxtest::LogContains(
      "INFO", "Session is XenServer or XenDesktop - no Automatic Button Support Handling supported"));
  EXPECT_TRUE(bench.system->HookedThreads().empty());
  EXPECT_FALSE(PublishedAppFoundEventIsSet(bench.processId, 0));
  EXPECT_EQ(1, bench.system->Searches());
  EXPECT_EQ(nullptr, CurrentActivationListener());
}

TEST(Watcher, GivesUpAfterItsAttempts) {
  WatcherBench bench(WatcherOptions{3, 1});
  auto watcher = bench.Start();
  ASSERT_TRUE(WaitForLog("INFO", "===== NO ICA window and thread found -> thread function exits"));
  EXPECT_TRUE(kvxtest::LogContains(
      "INFO",
      "===== Max count reached and no ICA window and thread found - stop searching! Max count: 3"));
  EXPECT_EQ(3, bench.system->Searches());
  EXPECT_TRUE(bench.system->HookedThreads().empty());
  EXPECT_FALSE(PublishedAppFoundEventIsSet(bench.processId, 0));
}

TEST(Watcher, AFailedSearchEndsAtOnce) {
  WatcherBench bench;
  bench.system->snapshotFails = true;
  auto watcher = bench.Start();
  ASSERT_TRUE(WaitForLog("INFO", "===== NO ICA window and thread found -> thread function exits"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "DV_FindICAPubAppThreadOfCurProcess() returned: -1"));
  EXPECT_EQ(1, bench.system->Searches());
}

TEST(Watcher, StoppingDuringTheSearchEndsIt) {
  WatcherBench bench(WatcherOptions{1000, 50});
  auto watcher = bench.Start();
  static_cast<DVWindowMsgWatcher&>(*watcher).StopWatching(5000);
  const int searches = bench.system->Searches();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(searches, bench.system->Searches());
  EXPECT_LE(searches, 2);
}

// ---------------------------------------------------------------------------------------------
// The hook on the published application's thread.

struct HookCase {
  const char* name;
  int code;
  UINT message;
  WPARAM activation;
  char expected;  // 'a', 'd', or 0 for no call
};

class HookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookTest, ReportsActivationChangesOnly) {
  const HookCase& c = GetParam();
  WatcherBench bench;
  bench.system->windows = {{kApp, kAppThread}};
  auto watcher = bench.Start();
  ASSERT_TRUE(PublishedAppFoundEventIsSet(bench.processId, 5000));
  ASSERT_NE(nullptr, CurrentActivationListener());
  CWPSTRUCT call{0, c.activation, c.message, kSecond};
  DV_ICAWindowCallWndProc(c.code, 0, reinterpret_cast<LPARAM>(&call));
  auto calls = bench.focus.Take();
  if (c.expected) {
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(c.expected, calls[0].first);
    EXPECT_EQ(kSecond, calls[0].second);  // any window of the thread, not only the one found
  } else {
    EXPECT_TRUE(calls.empty());
  }
  // A watcher that stopped watching hears nothing more.
  static_cast<DVWindowMsgWatcher&>(*watcher).StopWatching(5000);
  DV_ICAWindowCallWndProc(c.code, 0, reinterpret_cast<LPARAM>(&call));
  EXPECT_TRUE(bench.focus.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, HookTest,
    ::testing::Values(HookCase{"Inactive", HC_ACTION, WM_ACTIVATE, WA_INACTIVE, 'd'},
                      HookCase{"Active", HC_ACTION, WM_ACTIVATE, WA_ACTIVE, 'a'},
                      HookCase{"ClickActive", HC_ACTION, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 1), 'a'},
                      HookCase{"OtherMessage", HC_ACTION, WM_SIZE, 0, 0},
                      HookCase{"OtherCode", 1, WM_ACTIVATE, WA_ACTIVE, 0}),
    [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

}  // namespace
