// The managers that answer without a way to the devices: the not-supported one (12) and the
// disconnected one (44, apart from the three calls a client's shutdown and polling make).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LogRecords.h"
#include "ServerLib/DisconnectedHidManager.h"
#include "ServerLib/ErrorHidManagerBase.h"
#include "kvxusblb/testing/AllHidOperations.h"

namespace {

using kvxtest::AllOperations;
using kvxtest::OutArgs;

bool AnswersOnItsOwn(const char* operation) {
  const std::string name(operation);
  return name == "SetLED" || name == "GetNumHidDevices" || name == "DisplayState";
}

TEST(ErrorHidManagers, EveryOperationAnswersTheCodeLogsItsNameAndTouchesNothing) {
  struct Case {
    const char* label;
    std::unique_ptr<CHidManagerBase> manager;
    uint32_t code;
    bool disconnected;
  };
  Case cases[] = {
      {"not supported", std::make_unique<ErrorHidManagerBase<ERR_NOT_SUPPORTED>>(), 12, false},
      {"disconnected", std::make_unique<DisconnectedHidManager>(), 44, true},
  };
  for (auto& c : cases) {
    for (const auto& op : AllOperations()) {
      SCOPED_TRACE(std::string(c.label) + " " + op.name);
      kvxtest::ClearLogRecords();
      OutArgs out;
      const uint32_t answer = op.call(*c.manager, out);
      EXPECT_TRUE(out.Untouched()) << "an out argument was written";
      if (c.disconnected && AnswersOnItsOwn(op.name)) {
        EXPECT_EQ(answer, 0u);
        EXPECT_EQ(
            kvxtest::CountLogRecords("TRACE", std::string("DisconnectedHidManager::") + op.name),
            1);
        EXPECT_FALSE(kvxtest::LogContains("ERRCODE", "ErrorHidManagerBase::"));
        continue;
      }
      EXPECT_EQ(answer, c.code);
      EXPECT_EQ(kvxtest::CountLogRecords(
                    "ERRCODE", std::to_string(c.code) + " ErrorHidManagerBase::" + op.name),
                1);
    }
  }
}

TEST(ErrorHidManagers, TheSharedNotSupportedManagerIsOneLastingObject) {
  auto& first = SharedNotSupportedHidManager();
  EXPECT_EQ(&first, &SharedNotSupportedHidManager());
  EXPECT_EQ(first.GetNumHidDevices(0), 12u);
  EXPECT_EQ(first.Open(0, 0, nullptr, 0, 5, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                       DOLVANE4_SUPPORT_NONE),
            ERR_NOT_SUPPORTED);
}

}  // namespace
