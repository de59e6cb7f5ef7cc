// Test support: the server library's channel probe (open, "*", close) against the engine host in
// its far-end mode with the simulated-bus plug-in, and what the far end saw of it. Header-only.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "EngineHost/testing/FarEndHost.h"
#include "ServerLib/Remote/IRemoteChannel.h"

namespace kvxtest {

// How the far end is started, which channel the probe opens and whether that open succeeds.
struct ProbeCase {
  const char* name;
  const wchar_t* farEndArguments;
  RemoteChannelId channel;
  bool opens;
};

// The second channel is always served; the first one only where the far end serves it under
// that name too (for the modes whose channel is the first one).
inline const ProbeCase kProbeCases[] = {
    {"SecondChannel", L"", RemoteChannelId::SecondChannel, true},
    {"FirstChannelNotServed", L"", RemoteChannelId::FirstChannel, false},
    {"FirstChannelAliased", L"--alias-channel KvxCtrl", RemoteChannelId::FirstChannel, true},
};

// How long the far end is watched for a line that must not come (a write of the plug-in).
inline constexpr DWORD kProbeQuietMs = 500;
inline constexpr DWORD kProbeArrivalMs = 10000;

// The traffic lines of the far end ("in 2a", "out ..."), gathered until `expected` lines came
// (or the arrival bound passed) and then over a quiet spell, so a late line shows too. A failed
// control call shows as a line of its own.
inline std::vector<std::string> FarEndTraffic(enginehosttest::FarEndHost& farEnd,
                                              size_t expected) {
  std::vector<std::string> lines;
  auto take = [&] {
    const std::string answer = farEnd.Control("traffic");
    size_t start = 0;
    for (bool first = true;; first = false) {
      const size_t end = answer.find('\n', start);
      const std::string line = answer.substr(start, end == std::string::npos ? end : end - start);
      if (!first || line != "ok") lines.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  };
  const ULONGLONG deadline = ::GetTickCount64() + kProbeArrivalMs;
  while (lines.size() < expected && ::GetTickCount64() < deadline) {
    take();
    ::Sleep(50);
  }
  ::Sleep(kProbeQuietMs);
  take();
  return lines;
}

// Starts the far end of the case, points the channel stand-ins at it, probes with a channel of
// `Channel` (destroyed, and so closed, before the far end is asked) and checks that the far end
// got exactly the one packet 2a and the plug-in wrote nothing.
template <typename Channel>
void ExpectProbeReachesTheFarEnd(const ProbeCase& c) {
  SCOPED_TRACE(c.name);
  std::unique_ptr<enginehosttest::FarEndHost> farEnd = enginehosttest::StartFarEnd(c.farEndArguments);
  ASSERT_TRUE(farEnd->Controlled());
  ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, farEnd->Name().c_str());
  {
    Channel channel;
    ASSERT_EQ(channel.Open(c.channel), c.opens);
    if (c.opens) {
      EXPECT_TRUE(channel.Write("*", 1));
    }
  }
  const std::vector<std::string> expected =
      c.opens ? std::vector<std::string>{"in 2a"} : std::vector<std::string>{};
  const std::vector<std::string> traffic = FarEndTraffic(*farEnd, expected.size());
  ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr);
  const enginehosttest::HostOutcome outcome = farEnd->Finish();
  // What the far end said of its pipes tells why a packet never arrived.
  EXPECT_EQ(traffic, expected) << "far end's errors: " << outcome.err;
  EXPECT_EQ(0u, outcome.exitCode) << outcome.err;
}

}  // namespace kvxtest
