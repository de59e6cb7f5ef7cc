// The Citrix and VMware channels on their stand-ins probing the engine host's far end (the
// simulated-bus plug-in behind it): the probe byte reaches the plug-in as one packet, which
// answers nothing; and the detection's probes over them when the second channel cannot be
// written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/testing/ScratchRegistryRoot.h"
#include "LogRecords.h"
#include "ServerLib/Remote/CitrixChannel.h"
#include "ServerLib/Remote/ClientChannelChecker.h"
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

// The second channel is served but its probe cannot be written: the older dispatcher's mode when
// its 32-bit "Dispatcher" value is there (the first channel not tried), else the first channel,
// which the far end serves as an alias of the plug-in's.
TEST(VendorChannelsFarEnd, ASecondChannelThatCannotBeWrittenGivesTheOldDispatcherOrTheFirst) {
  const struct {
    const char* name;
    SessionType type;
    const wchar_t* folder;
    const wchar_t* dll;
    const char* openEntry;
    const char* writeEntry;
    HidManagerMode first;
  } vendors[] = {
      {"Citrix", SessionType::Citrix, L"wfapi64", L"wfapi64.dll", "WFVirtualChannelOpen",
       "WFVirtualChannelWrite", HidManagerMode::Citrix1},
      {"VMware", SessionType::VMware, L"vdp_rdpvcbridge", L"vdp_rdpvcbridge.dll",
       "VDP_VirtualChannelOpen", "VDP_VirtualChannelWrite", HidManagerMode::VMware1},
  };
  for (const auto& v : vendors) {
    for (const bool oldDispatcher : {false, true}) {
      SCOPED_TRACE(std::string(v.name) + (oldDispatcher ? " with" : " without") +
                   " the old dispatcher");
      std::unique_ptr<enginehosttest::FarEndHost> farEnd =
          enginehosttest::StartFarEnd(L"--alias-channel KvxCtrl");
      ASSERT_TRUE(farEnd->Controlled());
      ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, farEnd->Name().c_str());
      StandInModule standIn(v.folder, v.dll);
      ASSERT_TRUE(standIn.Loaded());
      standIn.control.SetFailure((std::string(v.writeEntry) + ":KvxCtr2").c_str(),
                                 ERROR_GEN_FAILURE);
      kvxtest::ClearLogRecords();
      HidManagerMode mode = HidManagerMode::Local;
      {
        kvxtest::ScratchRegistryRoot machine(HKEY_LOCAL_MACHINE, L"KvxVendorChannelsFarEndTest");
        ASSERT_TRUE(machine.Overridden());
        if (oldDispatcher) {
          ASSERT_TRUE(machine.SetText(L"SOFTWARE\\Corvane Zevavu\\Control Panel\\xkvxsbext",
                                      L"Dispatcher", L"C:\\Old\\Dispatcher.exe",
                                      KEY_WOW64_32KEY));
        }
        SessionTypeDetectionTelemetry telemetry{};
        mode = TryFindClientChannel(v.type, telemetry, std::nullopt);
      }
      EXPECT_EQ(mode, oldDispatcher ? HidManagerMode::RegistryCompatibility : v.first);
      EXPECT_TRUE(kvxtest::LogContains("INFO", "failed to write to channel: 2"));
      EXPECT_EQ(standIn.control.CallCount(v.openEntry), oldDispatcher ? 1u : 2u);
      EXPECT_EQ(standIn.control.OpenChannels(), 0u) << "the probes' channels are closed again";
      // The failed write passed nothing on; the first channel's probe reached the plug-in.
      const std::vector<std::string> expected =
          oldDispatcher ? std::vector<std::string>{} : std::vector<std::string>{"in 2a"};
      EXPECT_EQ(kvxtest::FarEndTraffic(*farEnd, expected.size()), expected);
      ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr);
      EXPECT_EQ(0u, farEnd->Finish().exitCode);
    }
  }
}

}  // namespace
