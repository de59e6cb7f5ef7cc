// The WTS side of the detection on the native session stand-in: a program of its own, run with
// the native override of wtsapi32, so the session seam's own query and the WTS channel both
// reach the stand-in.
#include <gtest/gtest.h>

#define KVX_LOG_TAG "Test.LIB"

#include <memory>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "FarEndTestServer/FarEndTestServer.h"
#include "LogRecords.h"
#include "ServerLib/RedirectionServerExpansion.h"
#include "ServerLib/Remote/ClientChannelChecker.h"
#include "ServerLib/Remote/WrapperSessionDetection.h"
#include "StandIns/StandInModule.h"

using kvxtest::FarEndTestServer;
using kvxtest::Packet;
using Pairs = SessionTypeDetectionTelemetry::Pairs;

namespace {

constexpr wchar_t kFarEnd[] = L"WtsProbe";

const StandInControl& Control() {
  static kvxtest::StandInModule standIn(L"wtsapi32", L"wtsapi32.dll");
  return standIn.control;
}

class WtsProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Control().Complete()) << "the native stand-in did not load (override missing?)";
    Control().Reset();
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, kFarEnd);
    kvxtest::ClearLogRecords();
  }
  void TearDown() override { ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr); }
};

TEST_F(WtsProbe, SecondChannelServedGivesWts2AndOneProbeByte) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  SessionTypeDetectionTelemetry telemetry{};
  EXPECT_EQ(TryFindClientChannel(SessionType::WTS, telemetry, std::nullopt), HidManagerMode::WTS2);
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000), (std::vector<Packet>{{0x2a}}));
  // The second channel is tried first and its success ends the search, so the platform sees a
  // single open.
  EXPECT_EQ(Control().CallCount("WTSVirtualChannelOpen"), 1u);
}

TEST_F(WtsProbe, FirstChannelAliasedGivesWts1) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtrl"});
  SessionTypeDetectionTelemetry telemetry{};
  // Only the first channel is offered, so the search has to get past the second one before it
  // finds a client.
  EXPECT_EQ(TryFindClientChannel(SessionType::WTS, telemetry, std::nullopt), HidManagerMode::WTS1);
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtrl", 1, 2000), (std::vector<Packet>{{0x2a}}));
}

TEST_F(WtsProbe, AnRdpSessionIsDetectedAndProbedEndToEnd) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  // Protocol type 2 is RDP, given as a two-byte answer, the size of the platform's 16-bit protocol
  // value.
  Control().SetInfoAnswer(kStandInProtocolTypeClass, 2, 2);
  auto expansion = std::make_shared<RedirectionServerExpansion>(
      nullptr, [](const std::wstring&, const RedirectionServerExpansion::TelemetryValues&) {},
      false);
  WrapperSessionDetection::Options options;
  // The process id keeps the block apart from those of other runs, so no stored mode can be reused
  // and the probe really takes place.
  options.blockName = L"KvxWtsProbeBlock" + std::to_wstring(::GetCurrentProcessId());
  WrapperSessionDetection detection(expansion, std::nullopt, options);
  ASSERT_TRUE(detection.OpenBlock());

  const SessionModeDecision decision = detection.DetectSessionType(
      WrapperSessionDetection::Source::Initialization, std::nullopt, false, {});
  EXPECT_EQ(decision.mode, HidManagerMode::WTS2);
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000), (std::vector<Packet>{{0x2a}}));
  ASSERT_TRUE(expansion->InitializationTelemetry.has_value());
  // The value 2 appears twice with different meanings: first the protocol type as queried, then
  // the number of the channel that answered.
  EXPECT_EQ(*expansion->InitializationTelemetry,
            (RedirectionServerExpansion::TelemetryValues{{L"trigger", L"Initialization"},
                                                         {L"WTSQuerySessionInformationW", L"2"},
                                                         {L"type", L"WTS"},
                                                         {L"channel", L"2"}}));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "WTS by WTSQuerySessionInformationW(WTSClientProtocolType)"));
  EXPECT_FALSE(kvxtest::LogContains("INFO", "Citrix DLL not available"))
      << "an RDP session loads no vendor library";
}

}  // namespace
