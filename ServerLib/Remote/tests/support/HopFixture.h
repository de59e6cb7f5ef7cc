// Test support: the hop a remote server's test runs over. A channel-layer stand-in loaded by
// this program, an engine host in its far-end mode with the simulated-bus plug-in, and the
// environment the dispatcher stand-in inherits when the server starts it (far end, session id,
// switches, record file). Header-only.
//
// A test's own objects that use the hop (servers, engines, extensions) must go before the
// dispatchers stop: a fixture releases them in ReleaseHopUsers, which EndHop calls first.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DispatcherStandIn/testing/StandInSession.h"
#include "EngineHost/testing/FarEndHost.h"
#include "StandIns/StandInModule.h"
#include "DispatcherClientSupport.h"

namespace kvxtest {

// Which channel layer the program loads (the library under test gets it by its bare name) and
// the far end's own arguments.
struct HopOptions {
  const wchar_t* channelLayerFolder = L"wfapi64";
  const wchar_t* channelLayerDll = L"wfapi64.dll";
  std::wstring farEndArguments;
};

class HopFixture : public ::testing::Test {
 protected:
  explicit HopFixture(HopOptions options = HopOptions())
      : m_channelLayer(options.channelLayerFolder, options.channelLayerDll),
        m_farEndArguments(std::move(options.farEndArguments)) {}

  // No dispatcher of an earlier test is left, and the channel layer is there.
  void SetUp() override {
    ASSERT_TRUE(dispatchertest::StopDispatchers());
    ASSERT_TRUE(m_channelLayer.Loaded());
  }

  void TearDown() override { EndHop(); }

  // The far end and the environment the dispatcher stand-in inherits, with its switches.
  void StartHop(const std::wstring& switches = L"") {
    m_farEnd = enginehosttest::StartFarEnd(m_farEndArguments);
    ASSERT_TRUE(m_farEnd->Controlled());
    m_environment = std::make_unique<StandInSessionEnvironment>(m_farEnd->Name(), switches);
  }

  // Releases the test's users of the hop, stops the dispatchers, then ends the far end (which
  // must exit cleanly) and clears the environment. Safe to call when the hop never started.
  void EndHop() {
    ReleaseHopUsers();
    EXPECT_TRUE(dispatchertest::StopDispatchers());
    if (m_farEnd) {
      BeforeTheFarEndEnds(*m_farEnd);
      EXPECT_EQ(0u, m_farEnd->Finish().exitCode);
    }
    m_farEnd.reset();
    m_environment.reset();
  }

  // The test's objects that reach the far end through the dispatcher.
  virtual void ReleaseHopUsers() {}
  // Last words to the far end once the dispatchers are gone (undo what the test set up there).
  virtual void BeforeTheFarEndEnds(enginehosttest::FarEndHost&) {}

  // The stand-in's record lines of the requests it carried ("request CLIENT HEX...").
  std::vector<std::string> RequestLines() const { return m_environment->RecordLines("request "); }

  StandInModule m_channelLayer;
  std::unique_ptr<enginehosttest::FarEndHost> m_farEnd;
  std::unique_ptr<StandInSessionEnvironment> m_environment;

 private:
  const std::wstring m_farEndArguments;
};

}  // namespace kvxtest
