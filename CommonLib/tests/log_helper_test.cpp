#include <gtest/gtest.h>

#include <memory>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/KVXLogHelper.h"
#include "LogRecords.h"

namespace {

struct HelperCase {
  const char* name;
  KVXLogHelperBase* (*make)();
  const char* tag;
};

template <typename Helper>
KVXLogHelperBase* Make() {
  static Helper helper;
  return &helper;
}

class LogHelpers : public ::testing::TestWithParam<HelperCase> {};

TEST_P(LogHelpers, RegisterTheirTagWithTheGivenIniPath) {
  kvxtest::ClearLogRecords();
  GetParam().make()->Initialize("C:\\plugin\\XKVXNC2.INI");
  const auto lines = kvxtest::LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(std::string("INIT|") + GetParam().tag + "|", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("C:\\plugin\\XKVXNC2.INI"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, LogHelpers,
    ::testing::Values(HelperCase{"CommonLib", &Make<KVXLogHelperForMirevantCommonLib>, "MrvCom.LIB"},
                      HelperCase{"ClientLib", &Make<KVXLogHelperForMirevantClientLib>, "MrvCln.LIB"},
                      HelperCase{"FileInfoLib", &Make<KVXLogHelperForFileInfoLib>, "FileInfo.LIB"}),
    [](const auto& info) { return info.param.name; });

TEST(LogHelpers, NullIniPathIsAccepted) {
  kvxtest::ClearLogRecords();
  KVXLogHelperForMirevantCommonLib helper;
  helper.Initialize(nullptr);
  EXPECT_EQ(kvxtest::CountLogRecords("INIT", ""), 1);
}

}  // namespace
