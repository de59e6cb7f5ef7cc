// The Citrix and VMware session-id paths of RemoteSession on the real Win32 seam and the
// stand-ins of the two platform libraries (bin/standins/<folder>/, picked with SetDllDirectoryW):
// the bare library names, the export names and their calling shape, the arguments reaching the
// library and each answer freed by the library's own free, once.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/RemoteSession.h"
#include "CommonLib/RemoteSessionCheck.h"
#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "LogRecords.h"
#include "StandIns/StandInModule.h"

namespace {

using kvxtest::StandInModule;

struct Platform {
  const char* name;
  const wchar_t* dll;
  const wchar_t* folder;
  const wchar_t* noFreeFolder;  // a build without the free entry point
  const wchar_t* typeSetting;
  RemoteSessionType type;
  const char* queryEntry;
  const char* freeEntry;
  const char* queryFailedText;
  const char* failedText;
  const char* freeMissingText;
};

void PrintTo(const Platform& platform, std::ostream* out) { *out << platform.name; }

const Platform kPlatforms[] = {
    {"Citrix", L"wfapi64.dll", L"wfapi64", L"wfapi64-no-free", L"XCitrixSrv",
     RemoteSessionType::Citrix, "WFQuerySessionInformationW", "WFFreeMemory",
     "WFQuerySessionInformation failed in RemoteSession::GetCitrixSessionId",
     "failed to get Citrix session id", "Cannot call WFFreeMemory"},
    {"VMware", L"vdp_rdpvcbridge.dll", L"vdp_rdpvcbridge", L"vdp_rdpvcbridge-no-free",
     L"XVMwareSrv", RemoteSessionType::VMware, "VDP_QuerySessionInformationW", "VDP_FreeMemory",
     "vmWareHorizonWrapper->QuerySessionInformation failed in "
     "RemoteSession::GetVMwareHorizonSessionId",
     "failed to get VMware Horizon session id", "Cannot call VDP_FreeMemory"},
};

constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);

// HKLM is a scratch key that marks the platform's session type and forces the detection on
// Wine's console session (whose remote-session flag is clear); no scripted seam is installed.
class RemoteSessionOnStandIns : public ::testing::TestWithParam<Platform> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_machine.Overridden());
    ASSERT_TRUE(m_machine.SetNumber(RemoteSessionCheck::kSettingsKey, L"ControlMode", 1));
    ASSERT_TRUE(m_machine.SetNumber(RemoteSessionCheck::kSettingsKey, GetParam().typeSetting, 1));
  }

  // Loads the build of the folder; RemoteSession then loads this very module by its bare name.
  void Pick(const wchar_t* folder) {
    m_standIn.reset();
    m_standIn = std::make_unique<StandInModule>(folder, GetParam().dll);
    ASSERT_TRUE(m_standIn->Loaded());
    ASSERT_TRUE(m_standIn->control.Complete());
    kvxtest::ClearLogRecords();
  }
  const StandInControl& Control() const { return m_standIn->control; }

  kvxtest::ScratchRegistryRoot m_machine{HKEY_LOCAL_MACHINE, L"KvxRemoteSessionStandIns"};
  std::unique_ptr<StandInModule> m_standIn;
};

TEST_P(RemoteSessionOnStandIns, TakesTheIdFromAnAnswerOfFourBytesOrMoreAndFreesItOnce) {
  const Platform& p = GetParam();
  const struct {
    DWORD bytes;
    uint32_t expectedId;
  } cases[] = {{4, 3}, {8, 3}, {2, 0}, {0, 0}};
  Pick(p.folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Control().Reset();
    Control().SetInfoAnswer(kStandInSessionIdClass, 3, c.bytes);
    kvxtest::ClearLogRecords();

    const RemoteSession session;

    EXPECT_EQ(session.Type, p.type);
    EXPECT_EQ(session._SessionId, c.expectedId);
    EXPECT_EQ(Control().CallCount(p.queryEntry), 1u);
    const StandInCall query = Control().LastCall(p.queryEntry);
    EXPECT_EQ(query.server, 0u);
    EXPECT_EQ(query.session, kCurrentSession);
    EXPECT_EQ(query.infoClass, 4);
    EXPECT_EQ(Control().Allocations(), 1u);
    EXPECT_EQ(Control().Frees(), 1u);
    EXPECT_EQ(Control().BadFrees(), 0u);
    EXPECT_EQ(kvxtest::LogContains("ERRCODE", std::to_string(c.bytes) +
                                                  " session id answer shorter than 4 bytes"),
              c.expectedId == 0);
    EXPECT_EQ(kvxtest::LogContains("ERROR", p.failedText), c.expectedId == 0);
  }
}

TEST_P(RemoteSessionOnStandIns, AFailingQueryLeavesTheIdUnknownAndFreesNothing) {
  const Platform& p = GetParam();
  Pick(p.folder);
  Control().SetFailure(p.queryEntry, ERROR_ACCESS_DENIED);

  const RemoteSession session;

  EXPECT_EQ(session._SessionId, 0u);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", std::string("5 ") + p.queryFailedText));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", p.failedText));
  EXPECT_EQ(Control().Allocations(), 0u);
  EXPECT_EQ(Control().CallCount(p.freeEntry), 0u);
}

// A library without its free keeps the id it read; the answer cannot be freed and is not
// handed to anything else.
TEST_P(RemoteSessionOnStandIns, ALibraryWithoutItsFreeStillGivesTheId) {
  const Platform& p = GetParam();
  Pick(p.noFreeFolder);
  Control().SetInfoAnswer(kStandInSessionIdClass, 6, 4);

  const RemoteSession session;

  EXPECT_EQ(session._SessionId, 6u);
  EXPECT_TRUE(kvxtest::LogContains("", p.freeMissingText)) << kvxtest::ReadLogRecords();
  EXPECT_EQ(Control().Allocations(), 1u);
  EXPECT_EQ(Control().Frees(), 0u);
  EXPECT_EQ(Control().BadFrees(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Platforms, RemoteSessionOnStandIns, ::testing::ValuesIn(kPlatforms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
