#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/SessionLibrary.h"
#include "CommonLib/SessionSystem.h"
#include "CommonLib/testing/ScriptedSessionSystem.h"

namespace {

using kvxtest::ScriptedSessionSystem;
using kvxtest::SessionAnswer;
using kvxtest::SessionPlatform;

// --- The Win32 side, as Wine answers it ---------------------------------------------------

TEST(Win32SessionSystem, IsTheDefaultWhileNothingIsInstalled) {
  EXPECT_EQ(&SessionSystem(), &Win32SessionSystem());
  {
    ScriptedSessionSystem scripted;
    EXPECT_EQ(&SessionSystem(), &scripted);
  }
  EXPECT_EQ(&SessionSystem(), &Win32SessionSystem());
}

TEST(Win32SessionSystem, WineFailsTheSessionIdQuery) {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  const BOOL ok = Win32SessionSystem().WTSQuerySessionInformationW(
      WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionId, &buffer, &bytes);
  EXPECT_FALSE(ok);
  if (ok && buffer) Win32SessionSystem().WTSFreeMemory(buffer);
}

TEST(Win32SessionSystem, AnswersTheProcessSessionAndTheVersion) {
  DWORD session = 0xFFFFFFFF;
  ASSERT_TRUE(Win32SessionSystem().ProcessIdToSessionId(::GetCurrentProcessId(), &session));
  EXPECT_NE(session, 0xFFFFFFFFu);

  // The prefix plays a Windows 7 workstation on its console.
  OSVERSIONINFOEXW version{};
  ASSERT_EQ(Win32SessionSystem().RtlGetVersion(&version), 0);
  EXPECT_EQ(version.dwMajorVersion, 6u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  EXPECT_EQ(version.wProductType, VER_NT_WORKSTATION);
  EXPECT_EQ(Win32SessionSystem().GetSystemMetrics(SM_REMOTESESSION), 0);
}

TEST(Win32SessionSystem, LoadsLibrariesByName) {
  ISessionSystem& system = Win32SessionSystem();
  HMODULE module = system.LoadLibraryW(L"wtsapi32.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(system.GetProcAddress(module, "WTSQuerySessionInformationW"), nullptr);
  EXPECT_TRUE(system.FreeLibrary(module));
  ::SetLastError(0);
  EXPECT_EQ(system.LoadLibraryW(L"kvx_no_such_library.dll"), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// --- The scripted side ---------------------------------------------------------------------

// A message-only window of its own class that keeps the session changes it receives.
class SessionChangeWindow {
 public:
  SessionChangeWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KvxSessionChangeTestWindow";
    ::RegisterClassW(&windowClass);
    m_window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, windowClass.hInstance, nullptr);
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~SessionChangeWindow() { ::DestroyWindow(m_window); }

  HWND Get() const { return m_window; }

  // Dispatches what is queued for this thread.
  void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }

  std::vector<std::pair<WPARAM, LPARAM>> changes;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SessionChangeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == 0x2B1 && self) {
      self->changes.emplace_back(wParam, lParam);
      return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  HWND m_window = nullptr;
};

TEST(ScriptedSessionSystem, PostsSessionChangesToRegisteredWindowsOnly) {
  ScriptedSessionSystem system;
  SessionChangeWindow registered;
  SessionChangeWindow other;
  ASSERT_TRUE(SessionSystem().WTSRegisterSessionNotification(registered.Get(),
                                                             NOTIFY_FOR_THIS_SESSION));

  EXPECT_EQ(system.RaiseSessionChange(WTS_REMOTE_CONNECT, 3), 1);
  registered.Pump();
  EXPECT_EQ(registered.changes,
            (std::vector<std::pair<WPARAM, LPARAM>>{{WTS_REMOTE_CONNECT, 3}}));
  EXPECT_TRUE(other.changes.empty());

  ASSERT_TRUE(SessionSystem().WTSUnRegisterSessionNotification(registered.Get()));
  EXPECT_EQ(system.RaiseSessionChange(WTS_REMOTE_DISCONNECT, 3), 0);
  EXPECT_TRUE(system.RegisteredWindows().empty());

  system.SetNotificationError(ERROR_ACCESS_DENIED);
  ::SetLastError(0);
  EXPECT_FALSE(SessionSystem().WTSRegisterSessionNotification(other.Get(), 0));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(system.Calls(),
            (std::vector<std::string>{"WTSRegisterSessionNotification",
                                      "WTSUnRegisterSessionNotification",
                                      "WTSRegisterSessionNotification"}));
}

TEST(ScriptedSessionSystem, AnswersAndCountsFrees) {
  ScriptedSessionSystem system;
  system.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, SessionAnswer::Bytes({2, 0}));
  system.SetAnswer(SessionPlatform::WTS, WTSSessionId, SessionAnswer::Failure(ERROR_BAD_LENGTH));
  ISessionSystem& seam = SessionSystem();

  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(seam.WTSQuerySessionInformationW(nullptr, 5, WTSClientProtocolType, &buffer, &bytes));
  EXPECT_EQ(bytes, 2u);
  EXPECT_EQ(*reinterpret_cast<USHORT*>(buffer), 2);
  EXPECT_EQ(system.OutstandingAnswers(), 1u);
  seam.WTSFreeMemory(buffer);
  seam.WTSFreeMemory(buffer);
  EXPECT_EQ(system.OutstandingAnswers(), 0u);
  EXPECT_EQ(system.FreedAnswers(SessionPlatform::WTS), 1);
  EXPECT_EQ(system.BadFrees(), 1);

  EXPECT_FALSE(seam.WTSQuerySessionInformationW(nullptr, 5, WTSSessionId, &buffer, &bytes));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  EXPECT_FALSE(seam.WTSQuerySessionInformationW(nullptr, 5, WTSUserName, &buffer, &bytes));
  EXPECT_EQ(system.Queries().size(), 3u);
  EXPECT_EQ(system.Queries()[0].sessionId, 5u);

  system.SetProcessSessionId(std::nullopt, ERROR_INVALID_PARAMETER);
  DWORD session = 0;
  EXPECT_FALSE(seam.ProcessIdToSessionId(::GetCurrentProcessId(), &session));
  system.SetProcessSessionId(4);
  EXPECT_TRUE(seam.ProcessIdToSessionId(::GetCurrentProcessId(), &session));
  EXPECT_EQ(session, 4u);

  system.SetVersion(6, 3, VER_NT_SERVER);
  OSVERSIONINFOEXW version{};
  EXPECT_EQ(seam.RtlGetVersion(&version), 0);
  EXPECT_EQ(version.wProductType, VER_NT_SERVER);
}

TEST(ScriptedSessionSystem, LibrariesAreBoundAndFreedThroughTheSeam) {
  ScriptedSessionSystem system;
  system.AddSessionLibrary(SessionPlatform::Citrix);
  {
    SessionLibrary citrix(ScriptedSessionSystem::kCitrixLibrary);
    ASSERT_TRUE(citrix.IsValid());
    EXPECT_NE(citrix.GetProcAddress("WFFreeMemory"), nullptr);
    EXPECT_EQ(citrix.GetProcAddress("WFVirtualChannelOpen"), nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    const SessionLibrary bridge(ScriptedSessionSystem::kVMwareLibrary);
    EXPECT_FALSE(bridge.IsValid());
    EXPECT_EQ(bridge.GetProcAddress("VDP_FreeMemory"), nullptr);
    EXPECT_EQ(system.LoadedLibraries(), 1);
  }
  EXPECT_EQ(system.LoadedLibraries(), 0);
}

}  // namespace
