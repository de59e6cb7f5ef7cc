// CitrixLib and VMwareLib on the builds of their stand-ins: which entry points resolve, and the
// session tests' answers reaching the caller.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ServerLib/Remote/CitrixLib.h"
#include "ServerLib/Remote/VMwareLib.h"
#include "StandIns/StandInModule.h"

namespace {

using Resolved = std::vector<std::pair<std::string, bool>>;

Resolved EntriesOf(const CitrixLib& lib) {
  return {{"WFGetActiveProtocol", lib.WFGetActiveProtocol != nullptr},
          {"WFVirtualChannelOpen", lib.WFVirtualChannelOpen != nullptr},
          {"WFVirtualChannelQuery", lib.WFVirtualChannelQuery != nullptr},
          {"WFVirtualChannelWrite", lib.WFVirtualChannelWrite != nullptr},
          {"WFVirtualChannelClose", lib.WFVirtualChannelClose != nullptr},
          {"WFQuerySessionInformationW", lib.WFQuerySessionInformationW != nullptr},
          {"WFFreeMemory", lib.WFFreeMemory != nullptr}};
}

Resolved EntriesOf(const VMwareLib& lib) {
  return {{"VDP_IsRDPSession", lib.VDP_IsRDPSession != nullptr},
          {"VDP_IsPCoIPSession", lib.VDP_IsPCoIPSession != nullptr},
          {"VDP_IsBlastSession", lib.VDP_IsBlastSession != nullptr},
          {"VDP_VirtualChannelOpen", lib.VDP_VirtualChannelOpen != nullptr},
          {"VDP_VirtualChannelWrite", lib.VDP_VirtualChannelWrite != nullptr},
          {"VDP_VirtualChannelClose", lib.VDP_VirtualChannelClose != nullptr},
          {"VDP_QuerySessionInformationW", lib.VDP_QuerySessionInformationW != nullptr},
          {"VDP_FreeMemory", lib.VDP_FreeMemory != nullptr}};
}

struct Build {
  const wchar_t* folder;
  bool available;
  std::set<std::string> missing;  // every entry point when not available
};

template <typename Lib>
void ExpectEntries(const Build& build) {
  kvxtest::StandInModule standIn(build.folder, Lib::kModuleName);
  Lib lib;
  EXPECT_EQ(lib.IsAvailable(), build.available);
  for (const auto& [name, resolved] : EntriesOf(lib)) {
    bool expected = build.available && build.missing.count(name) == 0;
    EXPECT_EQ(resolved, expected) << name;
  }
}

TEST(VendorLibs, CitrixLibResolvesWhatItsBuildExports) {
  const Build builds[] = {
      {L"wfapi64", true, {}},
      {L"wfapi64-no-open", true, {"WFVirtualChannelOpen"}},
      {L"wfapi64-no-free", true, {"WFFreeMemory", "WFVirtualChannelWrite"}},
      {L"none", false, {}},
  };
  for (const Build& build : builds) {
    SCOPED_TRACE(std::string(build.folder, build.folder + wcslen(build.folder)));
    ExpectEntries<CitrixLib>(build);
  }
}

TEST(VendorLibs, VMwareLibResolvesWhatItsBuildExports) {
  const Build builds[] = {
      {L"vdp_rdpvcbridge", true, {}},
      {L"vdp_rdpvcbridge-no-open", true, {"VDP_VirtualChannelOpen", "VDP_IsPCoIPSession"}},
      {L"vdp_rdpvcbridge-no-free", true, {"VDP_FreeMemory", "VDP_VirtualChannelWrite"}},
      {L"none", false, {}},
  };
  for (const Build& build : builds) {
    SCOPED_TRACE(std::string(build.folder, build.folder + wcslen(build.folder)));
    ExpectEntries<VMwareLib>(build);
  }
}

TEST(VendorLibs, SessionTestsAnswerWhatTheStandInIsToldAndSeeTheSession) {
  {
    kvxtest::StandInModule standIn(L"wfapi64", CitrixLib::kModuleName);
    CitrixLib lib;
    ASSERT_NE(lib.WFGetActiveProtocol, nullptr);
    EXPECT_EQ(lib.WFGetActiveProtocol(static_cast<DWORD>(-1)), 0);
    standIn.control.SetAnswer("WFGetActiveProtocol", 5);
    EXPECT_EQ(lib.WFGetActiveProtocol(static_cast<DWORD>(-1)), 5);
    EXPECT_EQ(standIn.control.LastCall("WFGetActiveProtocol").session, static_cast<DWORD>(-1));
  }
  {
    kvxtest::StandInModule standIn(L"vdp_rdpvcbridge", VMwareLib::kModuleName);
    VMwareLib lib;
    standIn.control.SetAnswer("VDP_IsBlastSession", 1);
    EXPECT_FALSE(lib.VDP_IsRDPSession(static_cast<DWORD>(-1)));
    EXPECT_FALSE(lib.VDP_IsPCoIPSession(static_cast<DWORD>(-1)));
    EXPECT_TRUE(lib.VDP_IsBlastSession(static_cast<DWORD>(-1)));
    EXPECT_EQ(standIn.control.CallCount("VDP_IsRDPSession"), 1u);
  }
}

}  // namespace
