#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/NoCloseEvent.h"
#include "LogRecords.h"

namespace {

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

// A name of its own for every test, so no test sees another's event.
std::wstring UniqueEventName() {
  static int counter = 0;
  return L"KvxNoCloseEventTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

class NoCloseEventTest : public ::testing::Test {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }
  std::wstring m_name = UniqueEventName();
};

TEST_F(NoCloseEventTest, CreatedEventIsManualResetAndNotSignalled) {
  NoCloseEvent event(m_name.c_str());
  ASSERT_TRUE(event.Create());
  EXPECT_FALSE(event.IsSet());
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.Wait(0));  // still set: manual reset
  EXPECT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(10));
  EXPECT_TRUE(kvxtest::LogContains("TRACE", "NoCloseEvent::Create"));
}

TEST_F(NoCloseEventTest, SecondCreateOrOpenFailsWithoutTouchingTheHandle) {
  NoCloseEvent event(m_name.c_str());
  ASSERT_TRUE(event.Create());
  const HANDLE first = event.GetHandle();
  ASSERT_TRUE(event.Set());
  EXPECT_FALSE(event.Create());
  EXPECT_FALSE(event.Open());
  EXPECT_EQ(event.GetHandle(), first);
  EXPECT_TRUE(event.IsSet());
  EXPECT_EQ(kvxtest::CountLogRecords("ERROR", "Handle already created"), 2);
}

TEST_F(NoCloseEventTest, OpenSeesTheEventAnotherObjectCreated) {
  NoCloseEvent creator(m_name.c_str());
  ASSERT_TRUE(creator.Create());
  NoCloseEvent opener(m_name.c_str());
  ASSERT_TRUE(opener.Open());
  EXPECT_FALSE(opener.IsSet());
  creator.Set();
  EXPECT_TRUE(opener.Wait(1000));
}

TEST_F(NoCloseEventTest, OpenOfMissingEventFailsWithTheSystemCode) {
  NoCloseEvent event(m_name.c_str());
  EXPECT_FALSE(event.Open());
  EXPECT_EQ(event.GetHandle(), nullptr);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", std::to_string(ERROR_FILE_NOT_FOUND) +
                                                  " OpenEventW failed"));
}

TEST_F(NoCloseEventTest, OperationsWithoutAHandleFailAndLog) {
  NoCloseEvent event(m_name.c_str());
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Reset());
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "SetEvent failed"));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "ResetEvent failed"));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "WaitForSingleObject failed"));
}

TEST_F(NoCloseEventTest, HandleStaysOpenAfterTheObjectIsGone) {
  HANDLE handle = nullptr;
  {
    NoCloseEvent event(m_name.c_str());
    ASSERT_TRUE(event.Create());
    handle = event.GetHandle();
  }
  EXPECT_TRUE(IsOpenHandle(handle));
  NoCloseEvent opener(m_name.c_str());
  EXPECT_TRUE(opener.Open());  // the named object still exists
  ::CloseHandle(handle);
}

TEST_F(NoCloseEventTest, LogsUnderTheUsersTag) {
  NoCloseEvent event(m_name.c_str());
  event.Create();
  bool found = false;
  for (const auto& line : kvxtest::LogLines()) {
    if (line.find("NoCloseEvent::Create") != std::string::npos) {
      found = line.rfind("TRACE|Test.LIB|", 0) == 0;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
