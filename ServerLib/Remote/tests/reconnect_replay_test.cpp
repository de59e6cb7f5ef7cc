// What a reconnect signal replays, by the saved state and the mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "ServerLib/Remote/ReconnectReplay.h"

namespace {

using ServerRemote::ReplayStepKind;
using ServerRemote::SavedServerState;

// A step as text: "open:<method id>", "probe", "418:<flags>", "3:<hidDevId>", "raise".
std::string Describe(const ServerRemote::ReplayStep& step) {
  switch (step.kind) {
    case ReplayStepKind::DetermineProtocol:
      return "probe";
    case ReplayStepKind::RaiseReconnected:
      return "raise";
    default:
      break;
  }
  const std::vector<uint8_t>& bytes = step.request.bytes;
  uint32_t value = 0;
  if (step.request.methodId == 418 && bytes.size() >= 16) {
    std::memcpy(&value, bytes.data() + 12, 4);
  } else if (bytes.size() >= 6) {
    std::memcpy(&value, bytes.data() + (bytes[0] == 0x90 && bytes[1] == 0x01 ? 8 : 2), 4);
  }
  return std::to_string(step.request.methodId) + ":" + std::to_string(value);
}

TEST(ReconnectReplay, RepeatsTheSavedStateThenRaisesMessage10) {
  SavedServerState all;
  all.opened = true;
  all.open = {7, 1, ORVELLO_SUPPORT_ALL};
  all.configurationSet = true;
  all.configurationFlags = 0x21;
  all.activated = true;
  all.activeHidDevId = 9;
  SavedServerState notOpened = all;
  notOpened.opened = false;
  SavedServerState openOnly;
  openOnly.opened = true;
  openOnly.open = {3, 0};
  struct Row {
    const char* name;
    bool autoDetect;
    SavedServerState saved;
    std::vector<std::string> steps;
  };
  const Row rows[] = {
      {"opened, configured, activated", false, all, {"38:7", "probe", "418:33", "3:9", "raise"}},
      {"not opened", false, notOpened, {"418:33", "3:9", "raise"}},
      {"opened only", false, openOnly, {"1:3", "probe", "raise"}},
      {"nothing saved", false, SavedServerState{}, {"raise"}},
      {"auto-detect mode", true, all, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> steps;
    for (const auto& step : ServerRemote::PlanReconnectReplay(row.autoDetect, row.saved)) {
      steps.push_back(Describe(step));
      if (step.kind == ReplayStepKind::Request) {
        EXPECT_TRUE(step.request.Ready());
        EXPECT_NE(step.failureText, nullptr);
      }
    }
    EXPECT_EQ(steps, row.steps);
  }
}

TEST(ReconnectReplay, TheOpenRequestIsTheOneOpenSent) {
  SavedServerState saved;
  saved.opened = true;
  saved.open = {0, 1, ORVELLO_SUPPORT_ALL, QUENMARK_SUPPORT_ALL, DOLVANE4_SUPPORT_ALL};
  const auto plan = ServerRemote::PlanReconnectReplay(false, saved);
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0].request.bytes, ServerRemote::BuildOpenRequest(saved.open).bytes);
  EXPECT_EQ(plan[0].request.methodId, 428);
}

}  // namespace
