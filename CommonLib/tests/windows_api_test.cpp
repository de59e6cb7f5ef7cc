#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <regex>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/WindowsAPI.h"
#include "LogRecords.h"

namespace {

struct PathCase {
  const char* name;
  const wchar_t* path;
  const wchar_t* replaced;  // with the name "c.exe"
  const wchar_t* folder;
};

class WindowsApiPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsApiPaths, ReplaceFileNameAndFolder) {
  EXPECT_EQ(WindowsAPI::ReplaceFileName(GetParam().path, L"c.exe"), GetParam().replaced);
  EXPECT_EQ(WindowsAPI::RemoveFileNameAndAddTrailingBackslash(GetParam().path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsApiPaths,
    ::testing::Values(PathCase{"Dll", L"C:\\a\\b.dll", L"C:\\a\\c.exe", L"C:\\a\\"},
                      PathCase{"DriveRoot", L"C:\\b.dll", L"C:\\c.exe", L"C:\\"},
                      PathCase{"TrailingBackslash", L"C:\\a\\", L"C:\\a\\c.exe", L"C:\\a\\"},
                      PathCase{"ForwardSlash", L"C:/a/b.dll", L"C:/a/c.exe", L"C:/a/"},
                      PathCase{"Unc", L"\\\\server\\share\\b.dll", L"\\\\server\\share\\c.exe",
                               L"\\\\server\\share\\"},
                      PathCase{"BareName", L"b.dll", L"c.exe", L""}),
    [](const auto& info) { return info.param.name; });

// A stand-in for the system call that reports a path of the configured length, cut to the
// buffer the way the system does.
std::wstring g_fakePath;
int g_fakeCalls = 0;
DWORD FakeModuleFileName(HMODULE, wchar_t* buffer, DWORD size) {
  ++g_fakeCalls;
  if (g_fakePath.size() + 1 > size) {
    std::copy(g_fakePath.begin(), g_fakePath.begin() + (size - 1), buffer);
    buffer[size - 1] = L'\0';
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(g_fakePath.begin(), g_fakePath.end(), buffer);
  buffer[g_fakePath.size()] = L'\0';
  return static_cast<DWORD>(g_fakePath.size());
}

DWORD FailingModuleFileName(HMODULE, wchar_t*, DWORD) {
  ::SetLastError(ERROR_MOD_NOT_FOUND);
  return 0;
}

DWORD AlwaysFullModuleFileName(HMODULE, wchar_t*, DWORD size) { return size; }

class ModuleFileNameLengths : public ::testing::TestWithParam<size_t> {};

TEST_P(ModuleFileNameLengths, PathOfAnyLengthIsWhole) {
  g_fakePath = L"C:\\" + std::wstring(GetParam() - 3, L'p');
  g_fakeCalls = 0;
  EXPECT_EQ(WindowsAPI::GetModuleFileNameW(nullptr, &FakeModuleFileName), g_fakePath);
  EXPECT_EQ(static_cast<size_t>(g_fakeCalls), GetParam() / MAX_PATH + 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ModuleFileNameLengths,
                         ::testing::Values(size_t{20}, size_t{259}, size_t{260}, size_t{300},
                                           size_t{600}));

TEST(WindowsApi, ModuleFileNameOfTheProcessMatchesTheSystem) {
  wchar_t expected[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, expected, MAX_PATH);
  kvxtest::ClearLogRecords();
  const std::wstring path = WindowsAPI::GetModuleFileNameW(nullptr);
  EXPECT_EQ(path, expected);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "SDK path="));
}

TEST(WindowsApi, ModuleFileNameFailureGivesEmptyTextAndLogs) {
  kvxtest::ClearLogRecords();
  EXPECT_EQ(WindowsAPI::GetModuleFileNameW(nullptr, &FailingModuleFileName), L"");
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", std::to_string(ERROR_MOD_NOT_FOUND) +
                                                  " GetModuleFileNameW/2"));
  EXPECT_EQ(WindowsAPI::GetModuleFileNameW(nullptr, &AlwaysFullModuleFileName), L"");
}

TEST(WindowsApi, SpecialFolderPathAppendsComponentsAndBackslash) {
  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT,
                               programFiles),
            S_OK);
  EXPECT_EQ(WindowsAPI::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, {L"Corvane Zevavu", L"Dispatcher"}),
            std::wstring(programFiles) + L"\\Corvane Zevavu\\Dispatcher\\");
  EXPECT_EQ(WindowsAPI::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, {}),
            std::wstring(programFiles) + L"\\");
}

TEST(WindowsApi, SpecialFolderPathFailuresGiveEmptyText) {
  kvxtest::ClearLogRecords();
  EXPECT_EQ(WindowsAPI::GetSpecialFolderPath(0x7F, {L"x"}), L"");
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE",
                                   "SHGetFolderPathW failed in WindowsAPI::GetSpecialFolderPath"));
  EXPECT_EQ(WindowsAPI::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, {std::wstring(300, L'n')}), L"");
  EXPECT_TRUE(
      kvxtest::LogContains("ERRCODE", "PathAppendW failed in WindowsAPI::GetSpecialFolderPath"));
}

TEST(WindowsApi, FormattedWindowsVersionIsMajorMinorBuild) {
  const std::wstring version = WindowsAPI::GetFormattedWindowsVersion();
  EXPECT_TRUE(std::regex_match(version, std::wregex(L"[0-9]+\\.[0-9]+\\.[0-9]+"))) << version.c_str();
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  using Fn = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto rtlGetVersion = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(rtlGetVersion, nullptr);
  rtlGetVersion(&info);
  EXPECT_EQ(version, std::to_wstring(info.dwMajorVersion) + L"." +
                         std::to_wstring(info.dwMinorVersion) + L"." +
                         std::to_wstring(info.dwBuildNumber));
}

}  // namespace
