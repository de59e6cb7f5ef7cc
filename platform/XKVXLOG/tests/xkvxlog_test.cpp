#include <gtest/gtest.h>
#include <windows.h>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/Log.h"
#include "LogRecords.h"

namespace {

TEST(XkvxLog, RecordsEveryKindWithTagAndFormattedValues) {
  kvxtest::ClearLogRecords();
  KVX_TRACE("Sample::Method");
  KVX_LOG_PARAM("count", "%I64u", static_cast<unsigned long long>(12345678901ULL));
  KVX_LOG_VALUE("name", "%S", L"wide");
  KVX_LOG_INFO("hello");
  KVX_LOG_ERROR("NotSupported", "nope");
  KVX_LOG_ERROR_CODE(31, "failed");
  auto lines = kvxtest::LogLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("TRACE|Test.LIB|xkvxlog_test.cpp:", 0), 0u) << lines[0];
  EXPECT_TRUE(kvxtest::LogContains("PARAM", "count=12345678901"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "name=wide"));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "hello"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "[NotSupported] nope"));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "31 failed"));
}

TEST(XkvxLog, FlushIsRecordedAndFoundByName) {
  kvxtest::ClearLogRecords();
  HMODULE module = GetModuleHandleA("XKVXLOG.dll");
  ASSERT_NE(module, nullptr);
  using FlushFn = void (*)(const char*, const char*, int);
  auto flush = reinterpret_cast<FlushFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "fnLOGFlush")));
  ASSERT_NE(flush, nullptr);
  flush("Test.LIB", __FILE__, __LINE__);
  EXPECT_EQ(kvxtest::CountLogRecords("FLUSH", ""), 1);
}

TEST(XkvxLog, OrdinalsTwoToEightHaveNoNames) {
  HMODULE module = GetModuleHandleA("XKVXLOG.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "fnLOGTrace"), nullptr);
  for (int ordinal = 2; ordinal <= 8; ++ordinal) {
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
  }
}

}  // namespace
