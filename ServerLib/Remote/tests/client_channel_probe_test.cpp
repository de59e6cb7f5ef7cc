// The channel probes of a session type and the mode they give: the Citrix and VMware channels on
// their stand-ins with the test far end, the older dispatcher in a scratch machine registry, and
// the order of the probes with a scripted checker.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "FarEndTestServer/FarEndTestServer.h"
#include "LogRecords.h"
#include "ServerLib/Remote/ClientChannelChecker.h"
#include "StandIns/StandInModule.h"

using kvxtest::FarEndTestServer;
using kvxtest::LogContains;
using kvxtest::Packet;
using kvxtest::ScratchRegistryRoot;
using kvxtest::StandInModule;
using Pairs = SessionTypeDetectionTelemetry::Pairs;

namespace {

constexpr wchar_t kFarEnd[] = L"ClientChannelProbe";
constexpr wchar_t kControlPanelKey[] = L"SOFTWARE\\Corvane Zevavu\\Control Panel\\xkvxsbext";

struct Vendor {
  const char* name;
  SessionType type;
  const wchar_t* folder;
  const wchar_t* dll;
  const char* openEntry;
  const char* writeEntry;
  HidManagerMode second;
  HidManagerMode first;
};

void PrintTo(const Vendor& vendor, std::ostream* out) { *out << vendor.name; }

const Vendor kVendors[] = {
    {"Citrix", SessionType::Citrix, L"wfapi64", L"wfapi64.dll", "WFVirtualChannelOpen",
     "WFVirtualChannelWrite", HidManagerMode::Citrix2, HidManagerMode::Citrix1},
    {"VMware", SessionType::VMware, L"vdp_rdpvcbridge", L"vdp_rdpvcbridge.dll",
     "VDP_VirtualChannelOpen", "VDP_VirtualChannelWrite", HidManagerMode::VMware2,
     HidManagerMode::VMware1},
};

class ChannelProbe : public ::testing::TestWithParam<Vendor> {
 protected:
  void SetUp() override {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, kFarEnd);
    standIn = std::make_unique<StandInModule>(GetParam().folder, GetParam().dll);
    ASSERT_TRUE(standIn->Loaded());
    ASSERT_TRUE(machine.Overridden());
    kvxtest::ClearLogRecords();
  }
  void TearDown() override {
    standIn.reset();
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr);
  }

  void InstallOldDispatcher() {
    ASSERT_TRUE(machine.SetText(kControlPanelKey, L"Dispatcher", L"C:\\Old\\Dispatcher.exe",
                                KEY_WOW64_32KEY));
  }
  HidManagerMode Find(std::optional<HidManagerMode> override = std::nullopt) {
    return TryFindClientChannel(GetParam().type, telemetry, override);
  }
  const StandInControl& Control() const { return standIn->control; }

  ScratchRegistryRoot machine{HKEY_LOCAL_MACHINE, L"KvxClientChannelProbeTest"};
  std::unique_ptr<StandInModule> standIn;
  SessionTypeDetectionTelemetry telemetry{};
};

TEST_P(ChannelProbe, SecondChannelServedGivesTheSecondModeAndOneProbeByte) {
  const Vendor& v = GetParam();
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  InstallOldDispatcher();  // looked at only when the second channel does not answer
  EXPECT_EQ(Find(), v.second);
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000), (std::vector<Packet>{{0x2a}}));
  EXPECT_EQ(Control().CallCount(v.openEntry), 1u) << "the first channel is not tried";
  EXPECT_EQ(Control().OpenChannels(), 0u) << "the probe's channel is closed again";
  EXPECT_TRUE(LogContains("INFO", "channel successfully open: 2"));
  EXPECT_TRUE(LogContains("INFO", "Using second channel"));
  EXPECT_TRUE(telemetry.UsedEntries().empty());
}

TEST_P(ChannelProbe, FirstChannelAnswersWhenTheSecondIsNotServed) {
  const Vendor& v = GetParam();
  FarEndTestServer farEnd(kFarEnd, {"KvxCtrl"});
  EXPECT_EQ(Find(), v.first);
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtrl", 1, 2000), (std::vector<Packet>{{0x2a}}));
  EXPECT_TRUE(LogContains("INFO", "failed to open channel: 2"));
  EXPECT_TRUE(LogContains("INFO", "Using first channel"));
}

TEST_P(ChannelProbe, AFailingProbeWriteGivesCompatibilityWithTheOldDispatcher) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2", "KvxCtrl"});
  Control().SetFailure(GetParam().writeEntry, ERROR_GEN_FAILURE);
  InstallOldDispatcher();
  EXPECT_EQ(Find(), HidManagerMode::RegistryCompatibility);
  EXPECT_TRUE(LogContains("INFO", "failed to write to channel: 2"));
  EXPECT_TRUE(LogContains("INFO", "Using compatibility mode, old dispatcher is installed"));
  EXPECT_EQ(Control().CallCount(GetParam().openEntry), 1u);
  EXPECT_EQ(Control().OpenChannels(), 0u);
}

TEST_P(ChannelProbe, NothingServedFallsBackToLocalOrToTheErrorOfOverrideTen) {
  struct Case {
    std::optional<HidManagerMode> override;
    HidManagerMode expected;
    const char* log;
    Pairs telemetry;
  } cases[] = {
      {std::nullopt, HidManagerMode::Local, "Fallback to local", {}},
      {HidManagerMode::WTS2, HidManagerMode::Local, "Fallback to local", {}},
      {HidManagerMode::ReturnErrorInsteadOfLocalFallback, HidManagerMode::NotSupported,
       "Fallback to error", {{L"type", L"ReturnErrorInsteadOfLocalFallback"}}},
  };
  for (const Case& c : cases) {
    telemetry.Clear();
    kvxtest::ClearLogRecords();
    EXPECT_EQ(Find(c.override), c.expected) << c.log;
    EXPECT_TRUE(LogContains("INFO", "No client extension found"));
    EXPECT_TRUE(LogContains("INFO", c.log));
    EXPECT_EQ(telemetry.UsedEntries(), c.telemetry) << c.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Vendors, ChannelProbe, ::testing::ValuesIn(kVendors));

// The order of the probes, on a checker that answers as scripted.
class ScriptedChecker : public ClientChannelChecker {
 public:
  ScriptedChecker(bool second, bool first, std::vector<RemoteChannelId>* asked)
      : m_second(second), m_first(first), m_asked(asked) {}
  bool TryFindClient(RemoteChannelId channelId) override {
    m_asked->push_back(channelId);
    return channelId == RemoteChannelId::SecondChannel ? m_second : m_first;
  }

 private:
  bool m_second;
  bool m_first;
  std::vector<RemoteChannelId>* m_asked;
};

TEST(ProbeOrder, SecondThenOldDispatcherThenFirst) {
  using Id = RemoteChannelId;
  struct Case {
    const char* name;
    SessionType type;
    bool second;
    bool first;
    bool oldDispatcher;
    HidManagerMode expected;
    std::vector<Id> asked;
  } cases[] = {
      {"WTS second", SessionType::WTS, true, true, true, HidManagerMode::WTS2, {Id::SecondChannel}},
      {"second fails, old dispatcher", SessionType::Citrix, false, true, true,
       HidManagerMode::RegistryCompatibility, {Id::SecondChannel}},
      {"second fails, Citrix first", SessionType::Citrix, false, true, false,
       HidManagerMode::Citrix1, {Id::SecondChannel, Id::FirstChannel}},
      {"second fails, WTS first", SessionType::WTS, false, true, false, HidManagerMode::WTS1,
       {Id::SecondChannel, Id::FirstChannel}},
      {"second fails, VMware first", SessionType::VMware, false, true, false,
       HidManagerMode::VMware1, {Id::SecondChannel, Id::FirstChannel}},
      {"neither", SessionType::VMware, false, false, false, HidManagerMode::Local,
       {Id::SecondChannel, Id::FirstChannel}},
  };
  for (const Case& c : cases) {
    ScratchRegistryRoot machine(HKEY_LOCAL_MACHINE, L"KvxClientChannelProbeTest");
    if (c.oldDispatcher) {
      ASSERT_TRUE(machine.SetText(kControlPanelKey, L"Dispatcher", L"x", KEY_WOW64_32KEY));
    }
    std::vector<Id> asked;
    SessionType created = SessionType::Local;
    SessionTypeDetectionTelemetry telemetry{};
    const HidManagerMode mode = TryFindClientChannel(
        c.type, telemetry, std::nullopt, [&](SessionType type) {
          created = type;
          return std::make_unique<ScriptedChecker>(c.second, c.first, &asked);
        });
    EXPECT_EQ(mode, c.expected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(created, c.type) << c.name;
  }
}

TEST(ClientChannelCheckerCreate, OnlyRemoteSessionTypesHaveAChecker) {
  for (SessionType type : {SessionType::Citrix, SessionType::WTS, SessionType::VMware}) {
    EXPECT_NE(ClientChannelChecker::Create(type), nullptr);
  }
  for (SessionType type : {SessionType::Local, SessionType::DetectionFailed}) {
    kvxtest::ClearLogRecords();
    EXPECT_THROW(ClientChannelChecker::Create(type), std::runtime_error);
    EXPECT_TRUE(LogContains("ERRCODE", "INTERNAL ERROR: unknown sessionType"));
  }
}

}  // namespace
