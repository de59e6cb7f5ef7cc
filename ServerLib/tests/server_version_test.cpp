// The newer-server test through the session seam's version query.
#include <gtest/gtest.h>

#include "CommonLib/testing/ScriptedSessionSystem.h"
#include "ServerLib/ServerVersion.h"

namespace {

// The rows vary one condition at a time: build 17763 itself passes and 14393 does not, a high
// build under major version 6 fails, and a workstation fails although its build is higher. The
// failed query carries values that would otherwise pass, so only its status can make the answer
// false.
TEST(IsWindowsServer2019OrLater, ServerEditionsFromBuild17763) {
  struct Case {
    const char* name;
    DWORD major;
    DWORD build;
    BYTE productType;
    LONG status;
    bool expected;
  } cases[] = {
      {"server 10.0.17763", 10, 17763, VER_NT_SERVER, 0, true},
      {"server 10.0.20348", 10, 20348, VER_NT_SERVER, 0, true},
      {"domain controller 10.0.17763", 10, 17763, VER_NT_DOMAIN_CONTROLLER, 0, true},
      {"server 10.0.14393", 10, 14393, VER_NT_SERVER, 0, false},
      {"server 6.3 of a high build", 6, 17763, VER_NT_SERVER, 0, false},
      {"workstation 10.0.19045", 10, 19045, VER_NT_WORKSTATION, 0, false},
      {"failed query", 10, 17763, VER_NT_SERVER, static_cast<LONG>(0xC0000001L), false},
  };
  for (const Case& c : cases) {
    // A new session for each case starts with no recorded calls, so the list below proves exactly
    // one version query per answer.
    kvxtest::ScriptedSessionSystem session;
    session.SetVersion(c.major, 0, c.productType, c.status);
    session.SetBuildNumber(c.build);
    EXPECT_EQ(IsWindowsServer2019OrLater(), c.expected) << c.name;
    EXPECT_EQ(session.Calls(), std::vector<std::string>{"RtlGetVersion"}) << c.name;
  }
}

}  // namespace
