#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "LogRecords.h"

namespace {

struct ThrowCase {
  const char* name;
  void (*thrower)();
  const char* category;
};

void ThrowsStd() { throw std::runtime_error("disk on fire"); }
void ThrowsInt() { throw 42; }
void ThrowsBadAlloc() { throw std::bad_alloc(); }

class GuardedCallThrows : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(GuardedCallThrows, GivesTheFailureResultAndLogsUnderTheGuardsTag) {
  kvxtest::ClearLogRecords();
  uint32_t result = GuardedCall(KVX_GUARD_SITE("Open failed"), 11u, [] {
    GetParam().thrower();
    return 0u;
  });
  EXPECT_EQ(result, 11u);
  const auto lines = kvxtest::LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ERROR|Test.LIB|exception_guard_test.cpp:", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(std::string("[") + GetParam().category + "] Open failed"),
            std::string::npos)
      << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Exceptions, GuardedCallThrows,
                         ::testing::Values(ThrowCase{"Std", &ThrowsStd, "disk on fire"},
                                           ThrowCase{"NotAnException", &ThrowsInt,
                                                     "unknown exception"},
                                           ThrowCase{"BadAlloc", &ThrowsBadAlloc,
                                                     "std::bad_alloc"}),
                         [](const auto& info) { return info.param.name; });

TEST(GuardedCall, PassesTheBodysResultAndLogsNothing) {
  kvxtest::ClearLogRecords();
  EXPECT_EQ(GuardedCall(KVX_GUARD_SITE("unused"), -1, [] { return 7; }), 7);
  int calls = 0;
  GuardedCall(KVX_GUARD_SITE("unused"), [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(kvxtest::LogLines().empty());
}

TEST(GuardedCall, VoidBodyThatThrowsIsContained) {
  kvxtest::ClearLogRecords();
  GuardedCall(KVX_GUARD_SITE("hook failed"), [] { throw std::logic_error("bad state"); });
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "[bad state] hook failed"));
}

TEST(LastErrorLog, LogsTheCodeWithTheSystemTextAndKeepsTheLastError) {
  kvxtest::ClearLogRecords();
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(KVX_LOG_LAST_ERROR("CreateFile failed"), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::string record;
  for (const auto& line : kvxtest::LogLines()) {
    if (line.rfind("ERRCODE|", 0) == 0) record = line;
  }
  EXPECT_EQ(record.rfind("ERRCODE|Test.LIB|", 0), 0u) << record;
  // The system text follows the message, without the line break it ends in.
  EXPECT_NE(record.find("|2 CreateFile failed: "), std::string::npos) << record;
  EXPECT_GT(record.size(), record.find("failed: ") + 8) << record;
  EXPECT_EQ(record.find('\r'), std::string::npos);
}

TEST(LastErrorLog, MessageAloneWhenTheSystemHasNoText) {
  EXPECT_EQ(LastErrorRecordText(0x2FFFFFFFu, "odd failure"), "odd failure");
}

}  // namespace
