// The session-type query: terminal services through the scripted session seam, the Citrix and
// VMware libraries as the channel-layer stand-ins.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonLib/testing/ScriptedSessionSystem.h"
#include "LogRecords.h"
#include "ServerLib/Remote/SessionTypeDetector.h"
#include "StandIns/StandInModule.h"

using kvxtest::LogContains;
using kvxtest::ScriptedSessionSystem;
using kvxtest::SessionAnswer;
using kvxtest::SessionPlatform;
using kvxtest::StandInModule;
using Pairs = SessionTypeDetectionTelemetry::Pairs;

namespace {

struct VendorAnswer {
  const char* entry;
  DWORD value;
};

struct DetectionCase {
  const char* name;
  SessionAnswer protocol;      // the terminal services' answer
  const wchar_t* folder;       // the stand-in present, or none
  const wchar_t* dll;
  std::vector<VendorAnswer> answers;
  SessionType expected;
  Pairs telemetry;
  std::vector<std::string> logs;
  std::vector<const char*> notAsked;  // vendor entry points never called
};

void PrintTo(const DetectionCase& c, std::ostream* out) { *out << c.name; }

SessionAnswer Protocol(uint16_t type) {
  return SessionAnswer::Bytes({static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)});
}

constexpr wchar_t kWfApi[] = L"wfapi64.dll";
constexpr wchar_t kVdp[] = L"vdp_rdpvcbridge.dll";

const DetectionCase kCases[] = {
    {"console without vendor libraries", Protocol(0), nullptr, nullptr, {}, SessionType::Local,
     {{L"WTSQuerySessionInformationW", L"0"}}, {"Citrix DLL not available", "Local"}, {}},
    {"RDP asks no Citrix library", Protocol(2), L"wfapi64", kWfApi, {{"WFGetActiveProtocol", 1}},
     SessionType::WTS, {{L"WTSQuerySessionInformationW", L"2"}},
     {"WTS by WTSQuerySessionInformationW(WTSClientProtocolType)"}, {"WFGetActiveProtocol"}},
    {"RDP asks no VMware bridge", Protocol(2), L"vdp_rdpvcbridge", kVdp, {{"VDP_IsRDPSession", 1}},
     SessionType::WTS, {{L"WTSQuerySessionInformationW", L"2"}}, {},
     {"VDP_IsRDPSession", "VDP_IsPCoIPSession", "VDP_IsBlastSession"}},
    {"ICA client", Protocol(1), nullptr, nullptr, {}, SessionType::Citrix,
     {{L"WTSQuerySessionInformationW", L"1"}},
     {"Citrix by WTSQuerySessionInformationW(WTSClientProtocolType)"}, {}},
    {"console in a Citrix desktop", Protocol(0), L"wfapi64", kWfApi, {{"WFGetActiveProtocol", 1}},
     SessionType::Citrix, {{L"WTSQuerySessionInformationW", L"0"}, {L"WFGetActiveProtocol", L"1"}},
     {"Citrix by WFGetActiveProtocol"}, {}},
    {"Citrix library says WTS", Protocol(0), L"wfapi64", kWfApi, {{"WFGetActiveProtocol", 2}},
     SessionType::WTS, {{L"WTSQuerySessionInformationW", L"0"}, {L"WFGetActiveProtocol", L"2"}},
     {"WTS by WFGetActiveProtocol"}, {}},
    {"Citrix library's unknown answer", Protocol(0), L"wfapi64", kWfApi,
     {{"WFGetActiveProtocol", 5}}, SessionType::DetectionFailed,
     {{L"WTSQuerySessionInformationW", L"0"}, {L"WFGetActiveProtocol", L"5"}},
     {"Unknown response in WFGetActiveProtocol"}, {}},
    {"Citrix library says none", Protocol(0), L"wfapi64", kWfApi, {{"WFGetActiveProtocol", 0}},
     SessionType::Local, {{L"WTSQuerySessionInformationW", L"0"}, {L"WFGetActiveProtocol", L"0"}},
     {"None in WFGetActiveProtocol", "Local"}, {}},
    {"bridge without its PCoIP test", Protocol(0), L"vdp_rdpvcbridge-no-open", kVdp,
     {{"VDP_IsBlastSession", 1}}, SessionType::VMware,
     {{L"WTSQuerySessionInformationW", L"0"},
      {L"VDP_IsRDPSession", L"0"},
      {L"VDP_IsBlastSession", L"1"}},
     {"VMware by VDP_IsBlastSession"}, {}},
    {"bridge's PCoIP test says yes", Protocol(0), L"vdp_rdpvcbridge", kVdp,
     {{"VDP_IsPCoIPSession", 1}}, SessionType::VMware,
     {{L"WTSQuerySessionInformationW", L"0"},
      {L"VDP_IsRDPSession", L"0"},
      {L"VDP_IsPCoIPSession", L"1"}},
     {"VMware by VDP_IsPCoIPSession"}, {"VDP_IsBlastSession"}},
    {"bridge says no three times", Protocol(0), L"vdp_rdpvcbridge", kVdp, {}, SessionType::Local,
     {{L"WTSQuerySessionInformationW", L"0"},
      {L"VDP_IsRDPSession", L"0"},
      {L"VDP_IsPCoIPSession", L"0"},
      {L"VDP_IsBlastSession", L"0"}},
     {"Local"}, {}},
    {"failed query", SessionAnswer::Failure(ERROR_ACCESS_DENIED), L"wfapi64", kWfApi,
     {{"WFGetActiveProtocol", 1}}, SessionType::DetectionFailed,
     {{L"WTSQuerySessionInformationW", L"error=5"}},
     {"WTSQuerySessionInformationW(WTSClientProtocolType) failed"}, {"WFGetActiveProtocol"}},
    {"answer of 8 bytes", SessionAnswer::Bytes({2, 0, 0, 0, 0, 0, 0, 0}), nullptr, nullptr, {},
     SessionType::DetectionFailed, {{L"WTSQuerySessionInformationW", L"unexpected length=8"}},
     {"WTSQuerySessionInformationW(WTSClientProtocolType) unexpected length"}, {}},
    {"answer of 1 byte", SessionAnswer::Bytes({2}), nullptr, nullptr, {},
     SessionType::DetectionFailed, {{L"WTSQuerySessionInformationW", L"unexpected length=1"}},
     {}, {}},
};

class CheckSessionType : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(CheckSessionType, AsksInOrderAndNotesEachAnswer) {
  const DetectionCase& c = GetParam();
  ScriptedSessionSystem session;
  session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, c.protocol);
  std::unique_ptr<StandInModule> standIn;
  if (c.folder) {
    standIn = std::make_unique<StandInModule>(c.folder, c.dll);
    ASSERT_TRUE(standIn->Loaded());
    for (const VendorAnswer& answer : c.answers) standIn->control.SetAnswer(answer.entry, answer.value);
  }
  kvxtest::ClearLogRecords();

  SessionTypeDetectionTelemetry telemetry{};
  EXPECT_EQ(SessionTypeDetector::CheckSessionType(&telemetry), c.expected);
  EXPECT_EQ(telemetry.UsedEntries(), c.telemetry);
  for (const std::string& log : c.logs) EXPECT_TRUE(LogContains("", log)) << log;
  for (const char* entry : c.notAsked) EXPECT_EQ(standIn->control.CallCount(entry), 0u) << entry;
  for (const kvxtest::SessionQueryRecord& query : session.Queries()) {
    EXPECT_EQ(query.server, WTS_CURRENT_SERVER_HANDLE);
    EXPECT_EQ(query.sessionId, WTS_CURRENT_SESSION);
  }
  EXPECT_EQ(session.OutstandingAnswers(), 0u) << "every answer freed";
  EXPECT_EQ(session.BadFrees(), 0);
  if (standIn && !c.answers.empty() && c.notAsked.empty()) {
    EXPECT_EQ(standIn->control.LastCall(c.answers[0].entry).session, WTS_CURRENT_SESSION);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, CheckSessionType, ::testing::ValuesIn(kCases));

TEST(CheckSessionTypeTelemetry, NoTelemetryRecordIsNeeded) {
  ScriptedSessionSystem session;
  session.SetAnswer(SessionPlatform::WTS, WTSClientProtocolType, Protocol(2));
  EXPECT_EQ(SessionTypeDetector::CheckSessionType(nullptr), SessionType::WTS);
}

}  // namespace
