// The WTS channel on the native session stand-in probing the engine host's far end (the
// simulated-bus plug-in behind it): a program of its own, run with the native override of
// wtsapi32, which the session seam binds once per process after the stand-in's folder was
// picked here.
#include <gtest/gtest.h>

#include "ServerLib/Remote/WTSChannel.h"
#include "StandIns/StandInModule.h"
#include "support/FarEndProbe.h"

namespace {

using kvxtest::kProbeCases;
using kvxtest::ProbeCase;

TEST(WtsChannelFarEnd, ProbeReachesThePlugInAsOnePacket) {
  static kvxtest::StandInModule standIn(L"wtsapi32", L"wtsapi32.dll");
  ASSERT_TRUE(standIn.control.Complete()) << "the native stand-in did not load (override missing?)";
  for (const ProbeCase& c : kProbeCases) kvxtest::ExpectProbeReachesTheFarEnd<WTSChannel>(c);
}

}  // namespace
