#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/RemoteSession.h"
#include "CommonLib/RemoteSessionCheck.h"
#include "CommonLib/VMWareHorizonLibraryWrapper.h"
#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "CommonLib/testing/ScriptedSessionSystem.h"
#include "LogRecords.h"

namespace {

using kvxtest::ScratchRegistryRoot;
using kvxtest::ScriptedSessionSystem;
using kvxtest::SessionAnswer;
using kvxtest::SessionPlatform;

constexpr wchar_t kCitrixKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Citrix";

// HKLM of this process is a scratch key, the session seam a scripted one.
class RemoteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_machine.Overridden());
    kvxtest::ClearLogRecords();
  }

  void SetSetting(const wchar_t* name, DWORD value) {
    ASSERT_TRUE(m_machine.SetNumber(RemoteSessionCheck::kSettingsKey, name, value));
  }
  void CreateSettingsKey() { ASSERT_TRUE(m_machine.CreateKey(RemoteSessionCheck::kSettingsKey)); }
  void SetRemoteFlag(int value) { m_system.SetMetric(RemoteSessionCheck::kRemoteSessionMetric, value); }

  ScratchRegistryRoot m_machine{HKEY_LOCAL_MACHINE, L"KvxRemoteSessionTest"};
  ScriptedSessionSystem m_system;
};

// --- The decision -------------------------------------------------------------------------

struct DecisionCase {
  const char* name;
  bool settingsKey;
  std::optional<DWORD> controlMode;
  std::optional<DWORD> audioMode;
  int remoteFlag;
  std::vector<const wchar_t*> marked;  // type settings set to 1
  RedirectionType redirectionType;
  RemoteSessionType expected;
  const char* logText;
};

class RemoteSessionDecision : public RemoteSessionTest,
                              public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(RemoteSessionDecision, FollowsSettingsAndFlag) {
  const DecisionCase& c = GetParam();
  if (c.settingsKey) CreateSettingsKey();
  if (c.controlMode) SetSetting(L"ControlMode", *c.controlMode);
  if (c.audioMode) SetSetting(L"AudioMode", *c.audioMode);
  for (const wchar_t* name : c.marked) SetSetting(name, 1);
  SetRemoteFlag(c.remoteFlag);
  kvxtest::ClearLogRecords();

  EXPECT_EQ(GetRemoteSessionType(c.redirectionType), c.expected);
  EXPECT_TRUE(kvxtest::LogContains("", c.logText)) << kvxtest::ReadLogRecords();
}

const wchar_t* const kAllTypes[] = {L"XWtsSrv", L"XVMwareSrv", L"XCitrixSrv"};
constexpr auto kControl = RedirectionType::DeviceControl;
constexpr auto kAudio = RedirectionType::Audio;

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteSessionDecision,
    ::testing::Values(
        DecisionCase{"NoKeyInsideARemoteSession", false, {}, {}, 1, {}, kControl,
                     RemoteSessionType::Local, "remote session key not found: local mode"},
        DecisionCase{"ForcedLocalWhateverIsSet", true, 2, {}, 1,
                     {kAllTypes[0], kAllTypes[1], kAllTypes[2]}, kControl,
                     RemoteSessionType::Local, "running in forced local mode"},
        DecisionCase{"ConsoleSessionIsLocal", true, {}, {}, 0, {L"XCitrixSrv"}, kControl,
                     RemoteSessionType::Local, "running in automatic local mode"},
        DecisionCase{"ForceOneDetectsOnTheConsole", true, 1, {}, 0, {L"XCitrixSrv"}, kControl,
                     RemoteSessionType::Citrix, "running in Citrix mode"},
        DecisionCase{"WtsWinsOverBoth", true, {}, {}, 1,
                     {kAllTypes[0], kAllTypes[1], kAllTypes[2]}, kControl,
                     RemoteSessionType::WTS, "running in WTS mode"},
        DecisionCase{"VMwareWinsOverCitrix", true, {}, {}, 1, {L"XCitrixSrv", L"XVMwareSrv"},
                     kControl, RemoteSessionType::VMware, "running in VMware mode"},
        DecisionCase{"NoTypeMarked", true, {}, {}, 1, {}, kControl, RemoteSessionType::Local,
                     "unknown remote mode -> local mode"},
        DecisionCase{"AudioReadsItsOwnForce", true, {}, 2, 1, {L"XWtsSrv"}, kAudio,
                     RemoteSessionType::Local, "audio redirection"},
        DecisionCase{"DeviceControlIgnoresTheAudioForce", true, {}, 2, 1, {L"XWtsSrv"},
                     kControl, RemoteSessionType::WTS, "mirevant"},
        DecisionCase{"UnknownRedirectionType", true, {}, {}, 1, {L"XWtsSrv"},
                     static_cast<RedirectionType>(7), RemoteSessionType::Local,
                     "invalid redirectionType"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteSessionTest, ForceValueOfAnotherTypeCountsAsAutomatic) {
  const std::wstring two = L"2";
  ASSERT_TRUE(m_machine.SetText(RemoteSessionCheck::kSettingsKey, L"ControlMode", two));
  const uint64_t wide = 1;
  ASSERT_TRUE(m_machine.SetValue(RemoteSessionCheck::kSettingsKey, L"XWtsSrv", REG_QWORD, &wide,
                                 sizeof(wide)));
  SetSetting(L"XCitrixSrv", 1);
  SetRemoteFlag(1);
  kvxtest::ClearLogRecords();

  EXPECT_EQ(GetRemoteSessionType(kControl), RemoteSessionType::Citrix);
  EXPECT_EQ(kvxtest::CountLogRecords("INFO", "wrong type: returning default value"), 2);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "key not found: returning default value"));
}

TEST(RemoteSessionTypes, RemoteAreWtsCitrixAndVMware) {
  EXPECT_FALSE(IsRemoteSessionType(RemoteSessionType::Local));
  EXPECT_TRUE(IsRemoteSessionType(RemoteSessionType::WTS));
  EXPECT_TRUE(IsRemoteSessionType(RemoteSessionType::Citrix));
  EXPECT_TRUE(IsRemoteSessionType(RemoteSessionType::VMware));
  EXPECT_FALSE(IsRemoteSessionType(static_cast<RemoteSessionType>(4)));
}

// --- The session id of each platform --------------------------------------------------------

struct PlatformCase {
  SessionPlatform platform;
  const wchar_t* typeSetting;
  RemoteSessionType type;
  const char* queryFailedText;
  const char* failedText;
};

const PlatformCase kPlatforms[] = {
    {SessionPlatform::WTS, L"XWtsSrv", RemoteSessionType::WTS,
     "WTSQuerySessionInformation failed in RemoteSession::GetWTSSessionId",
     "failed to get WTS session id"},
    {SessionPlatform::Citrix, L"XCitrixSrv", RemoteSessionType::Citrix,
     "WFQuerySessionInformation failed in RemoteSession::GetCitrixSessionId",
     "failed to get Citrix session id"},
    {SessionPlatform::VMware, L"XVMwareSrv", RemoteSessionType::VMware,
     "vmWareHorizonWrapper->QuerySessionInformation failed in "
     "RemoteSession::GetVMwareHorizonSessionId",
     "failed to get VMware Horizon session id"},
};

struct AnswerCase {
  const char* name;
  SessionAnswer answer;
  uint32_t expectedId;
  int expectedFrees;
  bool queryFails;  // the platform's failure text with its code
  bool tooShort;    // the short-answer text
};

SessionAnswer NullBuffer() {
  SessionAnswer answer = SessionAnswer::Bytes({1, 2, 3, 4});
  answer.nullBuffer = true;
  return answer;
}

const AnswerCase kAnswers[] = {
    {"FourBytes", SessionAnswer::Id(7), 7, 1, false, false},
    {"EightBytes", SessionAnswer::Bytes({9, 1, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}), 0x109, 1, false,
     false},
    {"TwoBytes", SessionAnswer::Bytes({9, 1}), 0, 1, false, true},
    {"NoBytes", SessionAnswer::Bytes({}), 0, 1, false, true},
    {"NoBuffer", NullBuffer(), 0, 0, false, true},
    {"Failing", SessionAnswer::Failure(ERROR_ACCESS_DENIED), 0, 0, true, false},
};

std::string SessionIdCaseName(
    const ::testing::TestParamInfo<std::tuple<PlatformCase, AnswerCase>>& info) {
  static const char* const kNames[] = {"WTS", "Citrix", "VMware"};
  return std::string(kNames[static_cast<int>(std::get<0>(info.param).platform)]) +
         std::get<1>(info.param).name;
}

class RemoteSessionId
    : public RemoteSessionTest,
      public ::testing::WithParamInterface<std::tuple<PlatformCase, AnswerCase>> {};

TEST_P(RemoteSessionId, IsTakenFromAWholeAnswerFreedOnce) {
  const PlatformCase& platform = std::get<0>(GetParam());
  const AnswerCase& answer = std::get<1>(GetParam());
  SetSetting(platform.typeSetting, 1);
  SetRemoteFlag(1);
  m_system.AddSessionLibrary(platform.platform);
  m_system.SetAnswer(platform.platform, WTSSessionId, answer.answer);
  kvxtest::ClearLogRecords();

  const RemoteSession session;

  EXPECT_EQ(session.Type, platform.type);
  EXPECT_EQ(session._SessionId, answer.expectedId);
  const auto queries = m_system.Queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].platform, platform.platform);
  EXPECT_EQ(queries[0].server, nullptr);
  EXPECT_EQ(queries[0].sessionId, 0xFFFFFFFFu);
  EXPECT_EQ(queries[0].infoClass, WTSSessionId);
  EXPECT_EQ(m_system.FreedAnswers(platform.platform), answer.expectedFrees);
  EXPECT_EQ(m_system.OutstandingAnswers(), 0u);
  EXPECT_EQ(m_system.BadFrees(), 0);
  EXPECT_EQ(m_system.LoadedLibraries(), 0);
  EXPECT_EQ(kvxtest::LogContains("ERRCODE", platform.queryFailedText), answer.queryFails);
  EXPECT_EQ(kvxtest::LogContains("ERRCODE", "session id answer shorter than 4 bytes"),
            answer.tooShort);
  EXPECT_EQ(kvxtest::LogContains("ERROR", platform.failedText), answer.expectedId == 0);
  if (answer.expectedId != 0) {
    EXPECT_TRUE(kvxtest::LogContains("VALUE", "_SessionId=" + std::to_string(answer.expectedId)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteSessionId, ::testing::Combine(::testing::ValuesIn(kPlatforms),
                                               ::testing::ValuesIn(kAnswers)),
    SessionIdCaseName);

// A platform library, or one of its exports, missing.
struct MissingCase {
  const char* name;
  SessionPlatform platform;
  const wchar_t* typeSetting;
  const char* missingExport;  // null: the whole library
  uint32_t expectedId;
  std::vector<const char*> logTexts;
};

class RemoteSessionMissingPlatform : public RemoteSessionTest,
                                     public ::testing::WithParamInterface<MissingCase> {};

TEST_P(RemoteSessionMissingPlatform, LogsAndKeepsWhatItCould) {
  const MissingCase& c = GetParam();
  SetSetting(c.typeSetting, 1);
  SetRemoteFlag(1);
  if (c.missingExport) {
    m_system.AddSessionLibrary(c.platform);
    m_system.RemoveExport(c.platform == SessionPlatform::Citrix
                              ? ScriptedSessionSystem::kCitrixLibrary
                              : ScriptedSessionSystem::kVMwareLibrary,
                          c.missingExport);
  }
  m_system.SetAnswer(c.platform, WTSSessionId, SessionAnswer::Id(3));
  kvxtest::ClearLogRecords();

  const RemoteSession session;

  EXPECT_EQ(session._SessionId, c.expectedId);
  for (const char* text : c.logTexts) {
    EXPECT_TRUE(kvxtest::LogContains("", text)) << text << "\n" << kvxtest::ReadLogRecords();
  }
  EXPECT_EQ(m_system.BadFrees(), 0);
  EXPECT_EQ(m_system.LoadedLibraries(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteSessionMissingPlatform,
    ::testing::Values(
        MissingCase{"CitrixLibrary", SessionPlatform::Citrix, L"XCitrixSrv", nullptr, 0,
                    {"Cannot call WFQuerySessionInformation", "failed to get Citrix session id"}},
        MissingCase{"CitrixQuery", SessionPlatform::Citrix, L"XCitrixSrv",
                    "WFQuerySessionInformationW", 0,
                    {"Cannot call WFQuerySessionInformation", "failed to get Citrix session id"}},
        MissingCase{"CitrixFree", SessionPlatform::Citrix, L"XCitrixSrv", "WFFreeMemory", 3,
                    {"Cannot call WFFreeMemory"}},
        MissingCase{"VMwareLibrary", SessionPlatform::VMware, L"XVMwareSrv", nullptr, 0,
                    {"GetLastError() after LoadLibrary(VMWARE_HORIZON_VC_BRIDGE_DLL)",
                     "Cannot call VDP_QuerySessionInformation"}},
        MissingCase{"VMwareQuery", SessionPlatform::VMware, L"XVMwareSrv",
                    "VDP_QuerySessionInformationW", 0,
                    {"GetLastError() after GetProcAddress(_hLib, VDP_QuerySessionInformation)",
                     "Cannot call VDP_QuerySessionInformation"}},
        MissingCase{"VMwareFree", SessionPlatform::VMware, L"XVMwareSrv", "VDP_FreeMemory", 3,
                    {"GetLastError() after GetProcAddress(_hLib, VDP_FreeMemory)",
                     "Cannot call VDP_FreeMemory"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteSessionTest, LocalSessionAsksNoPlatform) {
  const RemoteSession session;
  EXPECT_EQ(session.Type, RemoteSessionType::Local);
  EXPECT_EQ(session._SessionId, 0u);
  EXPECT_TRUE(m_system.Queries().empty());
  EXPECT_TRUE(kvxtest::LogContains("INFO", "running in local mode"));
}

// Wine answers no session-id query: the WTS path fails as on a server without the service.
TEST_F(RemoteSessionTest, WineFailsTheWin32SessionIdQuery) {
  InstallSessionSystem(nullptr);
  SetSetting(L"ControlMode", 1);
  SetSetting(L"XWtsSrv", 1);
  kvxtest::ClearLogRecords();

  const RemoteSession session;
  InstallSessionSystem(&m_system);

  EXPECT_EQ(session.Type, RemoteSessionType::WTS);
  EXPECT_EQ(session._SessionId, 0u);
  EXPECT_TRUE(kvxtest::LogContains(
      "ERRCODE", "WTSQuerySessionInformation failed in RemoteSession::GetWTSSessionId"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "failed to get WTS session id"));
}

TEST(RemoteSessionInstance, IsOneObjectForAllThreads) {
  std::vector<const RemoteSession*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &RemoteSession::Instance(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<const RemoteSession*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen[0], &RemoteSession::Instance());
}

// --- The Citrix version ---------------------------------------------------------------------

struct CitrixVersionCase {
  const char* name;
  std::optional<std::wstring> productVersion;
  bool expected;
};

class CitrixVersion : public RemoteSessionTest,
                      public ::testing::WithParamInterface<CitrixVersionCase> {};

TEST_P(CitrixVersion, IsFiveOrSixByTheFirstDigit) {
  const CitrixVersionCase& c = GetParam();
  if (c.productVersion) {
    ASSERT_TRUE(m_machine.SetText(kCitrixKey, L"ProductVersion", *c.productVersion));
  }
  EXPECT_EQ(RemoteSession::IsCitrixVersion5Or6(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CitrixVersion,
    ::testing::Values(CitrixVersionCase{"Six", L"6.5.0", true},
                      CitrixVersionCase{"Five", L"5", true},
                      CitrixVersionCase{"Seven", L"7.15.2000", false},
                      CitrixVersionCase{"Empty", L"", false},
                      CitrixVersionCase{"Missing", std::nullopt, false},
                      CitrixVersionCase{"NoDigitFirst", L"v6.5", false},
                      CitrixVersionCase{"FullWidthSix", L"\xFF16.0", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteSessionTest, CitrixSessionKeepsTheVersionTest) {
  SetSetting(L"XCitrixSrv", 1);
  SetRemoteFlag(1);
  ASSERT_TRUE(m_machine.SetText(kCitrixKey, L"ProductVersion", L"6.0"));
  m_system.AddSessionLibrary(SessionPlatform::Citrix);
  m_system.SetAnswer(SessionPlatform::Citrix, WTSSessionId, SessionAnswer::Id(2));

  const RemoteSession session;
  EXPECT_EQ(session._SessionId, 2u);
  EXPECT_TRUE(session.CitrixVersion5Or6);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "citrixMajorVersion=6"));
}

// --- The VMware bridge wrapper --------------------------------------------------------------

TEST_F(RemoteSessionTest, BridgeIsLoadedOnceAndEachExportResolvedOnce) {
  m_system.AddSessionLibrary(SessionPlatform::VMware);
  {
    VMWareHorizonLibraryWrapper wrapper;
    const FARPROC query = wrapper.GetFunction(VMWareHorizonLibraryWrapper::kQuerySessionInformation);
    EXPECT_NE(query, nullptr);
    EXPECT_EQ(wrapper.GetFunction(VMWareHorizonLibraryWrapper::kQuerySessionInformation), query);
    EXPECT_NE(wrapper.GetFunction(VMWareHorizonLibraryWrapper::kFreeMemory), nullptr);
    EXPECT_EQ(wrapper.GetFunction(3), nullptr);
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "3 function cannot be loaded"));
    EXPECT_EQ(kvxtest::CountLogRecords("INFO", "VDP_QuerySessionInformation found"), 1);
    EXPECT_EQ(m_system.LoadedLibraries(), 1);
  }
  EXPECT_EQ(m_system.LoadedLibraries(), 0);
  const auto calls = m_system.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "LoadLibraryW"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetProcAddress"), 2);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "VMWARE_HORIZON_VC_BRIDGE_DLL=vdp_rdpvcbridge.dll"));
}

}  // namespace
