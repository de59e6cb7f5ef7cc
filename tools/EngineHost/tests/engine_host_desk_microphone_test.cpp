// The desk microphone end to end: the simulated-bus plug-in in EngineHost.exe, a simulated desk
// microphone plugged by the script, and the remote client's open methods deciding whether it
// is listed at all; once listed, its arrival, one command with its exact bytes on the wire and
// one status event.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "EngineHost/testing/HostProcess.h"

namespace {

using enginehosttest::HostOutcome;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptFile;
using enginehosttest::SimPluginArgument;

// Method 1 (every support switch 1: without desk microphones), then activation.
constexpr char kOpenMethod1[] =
    "in 01000000 0100 00000000 00000000\n"
    "in 01000000 0300 00000000\n";
// Method 428 in its container: bOlympusSupport 1, OrvelloSupport 1, QuenmarkSupport 2,
// Dolvane4Support 1; then activation.
constexpr char kOpenMethod428[] =
    "in 01000000 9001 16000000 ac01 00000000 01000000 01000000 02000000 01000000\n"
    "in 01000000 0300 00000000\n";
constexpr char kPlugDesk[] = "plug desk 1010 as=desk\nwait 500\n";
// The arrival event of client 1's first device (devInstance 256): devId 0x03F20911, uMsg 3,
// dwParam1 40.
constexpr char kArrival[] = "out 01000000c8000000000000010000" "1109f203" "03000000" "28000000";

HostOutcome RunSession(const std::string& script) {
  ScriptFile file(script);
  return RunEngineHost(file.Argument() + L" " + SimPluginArgument());
}

bool HasLine(const std::string& trace, const std::string& wanted) {
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line == wanted) return true;
  }
  return false;
}

TEST(EngineHostDeskMicrophone, RefusedUnderMethod1) {
  HostOutcome run = RunSession(std::string(kOpenMethod1) + kPlugDesk);
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("1109f203")) << run.out;
}

TEST(EngineHostDeskMicrophone, AdmittedUnder428WithItsCommandAndEvent) {
  HostOutcome run = RunSession(std::string(kOpenMethod428) + kPlugDesk +
                               // The identity reads of the arrival are not looked at here.
                               "written desk\n"
                               // ResetToFactoryDefaults (403) for every device.
                               "in 01000000 9001 06000000 9301 00000000\n"
                               "wait 300\n"
                               "written desk\n"
                               // A microphone-status event, status 5.
                               "report desk 00830100000500\n"
                               "wait 300\n");
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find(kArrival)) << run.out;
  const std::string reset = "written desk 0001010000" + std::string(120, '0');
  EXPECT_TRUE(HasLine(run.out, reset)) << run.out;
  // KVXUSB_MSG_STATUS (6) with KVXUSB_STATUS_MICROPHONE (29).
  EXPECT_NE(std::string::npos,
            run.out.find("out 01000000c8000000000000010000" "1109f203" "06000000" "1d000000"))
      << run.out;
}

}  // namespace
