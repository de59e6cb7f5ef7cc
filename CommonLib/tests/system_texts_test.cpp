#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <set>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/DeviceSubFolders.h"
#include "CommonLib/ErrorMessage.h"
#include "CommonLib/Guid.h"
#include "LogRecords.h"

namespace {

std::wstring SystemText(DWORD code) {
  wchar_t text[2000] = {};
  ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 2000, nullptr);
  return text;
}

class ErrorMessageCodes : public ::testing::TestWithParam<DWORD> {};

TEST_P(ErrorMessageCodes, IsTheSystemsText) {
  const std::wstring expected = SystemText(GetParam());
  ASSERT_FALSE(expected.empty());
  wchar_t buffer[500];
  GetErrorMessage(GetParam(), buffer, 500);
  EXPECT_EQ(std::wstring(buffer), expected);
  EXPECT_EQ(GetErrorMessage(GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorMessageCodes,
                         ::testing::Values(DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                                           DWORD{ERROR_DISK_FULL}));

TEST(ErrorMessage, IsCutToTheBufferAndTerminated) {
  const std::wstring expected = SystemText(ERROR_FILE_NOT_FOUND);
  ASSERT_GT(expected.size(), 5u);
  wchar_t buffer[6];
  wmemset(buffer, L'#', 6);
  GetErrorMessage(ERROR_FILE_NOT_FOUND, buffer, 6);
  EXPECT_EQ(std::wstring(buffer), expected.substr(0, 5));
  wchar_t single[1] = {L'#'};
  GetErrorMessage(ERROR_FILE_NOT_FOUND, single, 1);
  EXPECT_EQ(single[0], L'\0');
}

TEST(ErrorMessage, ZeroLengthOrNullBufferIsLeftAlone) {
  wchar_t buffer[1] = {L'#'};
  GetErrorMessage(ERROR_FILE_NOT_FOUND, buffer, 0);
  EXPECT_EQ(buffer[0], L'#');
  GetErrorMessage(ERROR_FILE_NOT_FOUND, nullptr, 10);
}

TEST(ErrorMessage, CodeWithoutTextGivesEmptyBufferAndError) {
  kvxtest::ClearLogRecords();
  wchar_t buffer[20];
  wmemset(buffer, L'#', 20);
  GetErrorMessage(0x2000BEEF, buffer, 20);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "failed to get error message"));
}

TEST(Guid, IsBracedUpperCaseAndNew) {
  const std::wregex shape(
      L"\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::set<std::wstring> seen;
  for (int i = 0; i < 20; ++i) {
    const std::wstring guid = CreateGuidString();
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_TRUE(std::regex_match(guid, shape)) << guid.c_str();
    EXPECT_NE(guid, L"{00000000-0000-0000-0000-000000000000}");
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(DeviceSubFolders, ShortListIsTheRootAlone) {
  EXPECT_EQ(GetDeviceSubFolders(false), std::vector<std::wstring>{L""});
}

TEST(DeviceSubFolders, LongListHasRootThenTheFolders) {
  const std::vector<std::wstring> expected{
      L"",         L"FolderA",  L"FolderB",  L"FolderC",  L"FolderD",  L"FolderE",  L"DSS_FLDA",
      L"DSS_FLDB", L"DSS_FLDC", L"DSS_FLDD", L"DSS_FLDE", L"DSS_FLDF", L"DSS_FLDG"};
  EXPECT_EQ(GetDeviceSubFolders(true), expected);
  EXPECT_EQ(&GetDeviceSubFolders(true), &GetDeviceSubFolders(true));  // built once
}

}  // namespace
