// The Citrix and VMware channels on their stand-ins probing the engine host's far end (the
// simulated-bus plug-in behind it): the probe byte reaches the plug-in as one packet, which
// answers nothing.
#include <gtest/gtest.h>

#include "ServerLib/Remote/CitrixChannel.h"
#include "ServerLib/Remote/VMwareChannel.h"
#include "StandIns/StandInModule.h"
#include "support/FarEndProbe.h"

namespace {

using kvxtest::kProbeCases;
using kvxtest::ProbeCase;
using kvxtest::StandInModule;

TEST(VendorChannelsFarEnd, CitrixProbeReachesThePlugInAsOnePacket) {
  StandInModule standIn(L"wfapi64", L"wfapi64.dll");
  ASSERT_TRUE(standIn.Loaded());
  for (const ProbeCase& c : kProbeCases) kvxtest::ExpectProbeReachesTheFarEnd<CitrixChannel>(c);
}

TEST(VendorChannelsFarEnd, VMwareProbeReachesThePlugInAsOnePacket) {
  StandInModule standIn(L"vdp_rdpvcbridge", L"vdp_rdpvcbridge.dll");
  ASSERT_TRUE(standIn.Loaded());
  for (const ProbeCase& c : kProbeCases) kvxtest::ExpectProbeReachesTheFarEnd<VMwareChannel>(c);
}

}  // namespace
