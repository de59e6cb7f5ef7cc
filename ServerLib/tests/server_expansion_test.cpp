/*
 * Checks RedirectionServerExpansion from the outside: the paths it derives when built, the
 * dispatcher path set later, and the delivery of mode changes to a callback. Expected paths come
 * from WindowsAPI calls on the running process, so the tests hold wherever the executable lies.
 * Several tests also read the captured log, which is shared by the tests and therefore cleared
 * just before the call whose records matter. The path rule is covered by a table of cases, and the
 * other tests each build their own expansion.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/WindowsAPI.h"
#include "LogRecords.h"
#include "ServerLib/RedirectionServerExpansion.h"

namespace {

TEST(RedirectionServerExpansion, NullModuleGivesTheExecutableAndItsFolder) {
  // Cleared before the construction, so that the TRACE record expected at the end can't be left
  // over from an earlier test.
  kvxtest::ClearLogRecords();
  bool telemetryCalled = false;
  const RedirectionServerExpansion expansion(
      nullptr, [&](const std::wstring&, const auto&) { telemetryCalled = true; }, true);

  const std::wstring executable = WindowsAPI::GetModuleFileNameW(nullptr);
  ASSERT_FALSE(executable.empty());
  EXPECT_EQ(expansion.SDKDLLPath, executable);
  // The + 1 keeps the backslash itself: for C:\a\b.exe, rfind gives 4 and the first 5 characters,
  // C:\a\, remain.
  EXPECT_EQ(expansion.GetDispatcherPath(), executable.substr(0, executable.rfind(L'\\') + 1));
  EXPECT_TRUE(expansion.EnableFileOperations);
  EXPECT_EQ(expansion.hSDK, nullptr);
  EXPECT_FALSE(expansion.InitializationTelemetry.has_value());
  EXPECT_FALSE(expansion.TurnOffLedsOnDisconnect.has_value());
  EXPECT_FALSE(expansion.ModeChangedCallback);
  ASSERT_TRUE(expansion.TelemetryCallback);
  expansion.TelemetryCallback(L"Session type", {});
  EXPECT_TRUE(telemetryCalled);
  EXPECT_TRUE(kvxtest::LogContains("TRACE", "RedirectionServerExpansion::RedirectionServerExpansion"));
}

TEST(RedirectionServerExpansion, ModuleGivesItsOwnFolder) {
  // GetModuleHandleW finds only a DLL already loaded into the process and adds no reference. The
  // test therefore needs XKVXLOG.dll loaded beforehand and must not free the handle.
  const HMODULE module = ::GetModuleHandleW(L"XKVXLOG.dll");
  ASSERT_NE(module, nullptr);
  const RedirectionServerExpansion expansion(module, nullptr, false);
  EXPECT_EQ(expansion.SDKDLLPath, WindowsAPI::GetModuleFileNameW(module));
  EXPECT_EQ(expansion.GetDispatcherPath(),
            WindowsAPI::RemoveFileNameAndAddTrailingBackslash(expansion.SDKDLLPath));
  EXPECT_FALSE(expansion.EnableFileOperations);
  EXPECT_FALSE(expansion.TelemetryCallback);
}

struct DispatcherPathCase {
  const char* name;
  const wchar_t* path;
  const wchar_t* folder;
};

class DispatcherPath : public ::testing::TestWithParam<DispatcherPathCase> {};

// The text after the last backslash counts as a file name even when it is meant as a folder:
// C:\Program Files\Dispatcher gives C:\Program Files\, and a bare name gives an empty folder.
TEST_P(DispatcherPath, IsThePathsFolderWithABackslash) {
  const DispatcherPathCase& c = GetParam();
  RedirectionServerExpansion expansion(nullptr, nullptr, true);
  // Cleared after the construction, so that the records checked below come from SetDispatcherPath
  // alone.
  kvxtest::ClearLogRecords();
  expansion.SetDispatcherPath(c.path);
  EXPECT_EQ(expansion.GetDispatcherPath(), c.folder);
  EXPECT_TRUE(kvxtest::LogContains("PARAM", std::string("path=")));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "DispatcherPath="));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherPath,
    ::testing::Values(
        DispatcherPathCase{"ThreeComponents", L"C:\\Program\\Dispatcher.exe", L"C:\\Program\\"},
        DispatcherPathCase{"FolderWithBackslash", L"C:\\Program Files\\Dispatcher\\",
                           L"C:\\Program Files\\Dispatcher\\"},
        DispatcherPathCase{"FolderWithoutBackslash", L"C:\\Program Files\\Dispatcher",
                           L"C:\\Program Files\\"},
        DispatcherPathCase{"BareName", L"KVXDispatcher.exe", L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedirectionServerExpansion, ModeChangedReachesTheCallbackWhenSet) {
  RedirectionServerExpansion expansion(nullptr, nullptr, true);
  kvxtest::ClearLogRecords();
  expansion.RaiseModeChangedEvent(HidManagerMode::Disconnected);  // none set: nothing happens
  EXPECT_TRUE(kvxtest::LogContains("PARAM", "newMode=11"));

  std::vector<HidManagerMode> seen;
  expansion.ModeChangedCallback = [&](HidManagerMode mode) {
    seen.push_back(mode);
    expansion.ModeChangedCallback = nullptr;  // replacing it while it runs is safe
  };
  expansion.RaiseModeChangedEvent(HidManagerMode::Citrix2);
  // The first call removed the callback, so this event must reach nobody and seen keeps its single
  // Citrix2.
  expansion.RaiseModeChangedEvent(HidManagerMode::Local);
  EXPECT_EQ(seen, std::vector<HidManagerMode>{HidManagerMode::Citrix2});
}

}  // namespace
