// The production plug-in's activation watcher in this process: the published application's
// window is found, "QDLCALCompleted_<process id>" is set for the focus-following managers, and
// the window's activation reaches the plug-in's focus functions. Moves the session's focus.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "EngineHost/IcaWindow.h"
#include "LogRecords.h"
#include "support/PluginHarness.h"

namespace {

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateShownWindow(enginehost::IcaWindow& thread, const wchar_t* className) {
  HWND window = nullptr;
  thread.RunOnWindowThread([&] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    window = CreateWindowExW(0, className, L"Window", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
  });
  return window;
}

bool WaitForLog(const std::string& level, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!kvxtest::LogContains(level, text)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(PluginActivationWatcher, FindsThePublishedAppAndReportsItsActivation) {
  auto engine = vdtest::OpenPlugin();
  const std::wstring eventName = L"QDLCALCompleted_" + std::to_wstring(GetCurrentProcessId());
  HANDLE found = OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str());
  ASSERT_NE(nullptr, found) << "the plug-in creates the event when it is loaded";
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(found, 0));

  // Pumped threads of their own hold the application's window, as in the client process, and
  // another window the focus can move to.
  enginehost::IcaWindow appThread, otherThread;
  HWND app = CreateShownWindow(appThread, L"Transparent Windows Client");
  HWND other = CreateShownWindow(otherThread, L"KvxTestOtherWindow");
  ASSERT_NE(nullptr, app);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(found, 10000));
  CloseHandle(found);
  ASSERT_TRUE(WaitForLog("VALUE", "g_hHookICWWndThreadSav="));

  appThread.RunOnWindowThread([&] { SetForegroundWindow(app); });
  EXPECT_TRUE(WaitForLog("TRACE", " OnGotFocus, HWND="));
  otherThread.RunOnWindowThread([&] { SetForegroundWindow(other); });
  EXPECT_TRUE(WaitForLog("TRACE", " OnLostFocus, HWND="));
  appThread.RunOnWindowThread([&] { DestroyWindow(app); });
  otherThread.RunOnWindowThread([&] { DestroyWindow(other); });
}

}  // namespace
