// The device session of the demo (a foot switch, then a command microphone), replayed by
// EngineHost.exe through the simulated-bus plug-in as people run it, and the host's device
// commands refusing what they can't do.
#include <windows.h>

#include <gtest/gtest.h>

#include "EngineHost/testing/HostProcess.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using enginehosttest::BinFolder;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptFile;
using enginehosttest::HostOutcome;
using enginehosttest::SimPluginArgument;

// A path of the source tree as this program sees it (under Wine the Unix root is drive Z:).
std::wstring SourcePath(const std::string& relative) {
  std::string path = std::string(KVX_SOURCE_DIR) + "/" + relative;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return std::wstring(path.begin(), path.end());
}

// The event message of remote client 1 for a device (devInstance and devId as little-endian
// hex): uMsg and the low byte of dwParam1 (the rest of the record is zero for these events).
std::string EventLine(const char* devInstanceHex, const char* devIdHex, uint8_t uMsg,
                      uint8_t param1) {
  char text[96];
  snprintf(text, sizeof(text), "out 01000000c80000000000%s%s0%x000000%02x", devInstanceHex,
           devIdHex, uMsg, param1);
  return text;
}

// The foot switch is the session's first device (256, devId 0x18440911), the microphone its
// second (257, devId (3700 << 16) | 0x0911).
std::string PedalEvent(uint8_t uMsg, uint8_t param1) {
  return EventLine("00010000", "11094418", uMsg, param1);
}
std::string MicrophoneEvent(uint8_t uMsg, uint8_t param1) {
  return EventLine("01010000", "1109740e", uMsg, param1);
}

TEST(DeviceSession, TheDemoSessionShowsArrivalPedalsMicrophoneAndRemoval) {
  HostOutcome outcome = RunEngineHost(SimPluginArgument() + L" --script \"" +
                            SourcePath("tools/EngineHost/sessions/devices.session") + L"\"");
  ASSERT_EQ(outcome.exitCode, 0u) << outcome.err;
  const std::vector<std::string> expected = {
      "out 01000000010000000000",  // Open: 0
      "out 01000000030000000000",  // Activate: 0
      PedalEvent(3, 40),           // arrived
      PedalEvent(1, 3),  PedalEvent(1, 12), PedalEvent(1, 13), PedalEvent(1, 2),
      PedalEvent(3, 41),           // removed
      MicrophoneEvent(3, 40),      // arrived, identified as its model
      "out 01000000050000000000740e",                          // model number 3700
      "out 01000000060000000000" "4142313243443334" "00",      // serial "AB12CD34"
      "out 01000000070000000000",                              // SetLED: 0
      "written mic 00020000000000800000",                      // its command: byte 6 = 0x80
      MicrophoneEvent(1, 6), MicrophoneEvent(1, 7),            // its first button
      MicrophoneEvent(3, 41),      // removed
      "out 01000000150000000000",  // no device left
      "out 01000000020000000000",  // Close: 0
  };
  size_t at = 0;
  size_t ledAnswered = 0;
  for (const std::string& line : expected) {
    size_t found = outcome.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n"
                                        << outcome.out;
    if (line == "out 01000000070000000000") ledAnswered = found;
    at = found + line.size();
  }
  // Method 7 wrote that one report and nothing else.
  const size_t ledWritten = outcome.out.find("written mic ", ledAnswered);
  EXPECT_EQ(outcome.out.find("written mic ", ledWritten + 1), std::string::npos) << outcome.out;
}

TEST(DeviceSession, TheDeviceCommandsRefuseWhatTheyCannotDo) {
  struct Case {
    const char* name;
    bool simulated;
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"the production plug-in has no bus", false, "plug pedal 6212\n", "no simulated bus"},
      {"a product that is no number", true, "plug pedal pedal\n", "bad product id"},
      {"an unknown option", true, "plug pedal 6212 colour=red\n", "bad option"},
      {"too many buttons", true, "plug pedal 6212 buttons=40\n", "bad option"},
      {"a name used twice", true, "plug a 6212\nplug a 6213\n", "a device named a"},
      {"an unknown device", true, "report ghost 00 01\n", "no device named ghost"},
      {"a report too long for the device", true, "plug a 6212\nreport a 00 01 02 03\n",
       "took no report"},
      {"bad report bytes", true, "plug a 6212\nreport a 0g\n", "line 2"},
      {"unplugged twice", true, "plug a 6212\nunplug a\nunplug a\n", "no device named a"},
  };
  for (const Case& c : cases) {
    ScriptFile script(c.script);
    HostOutcome outcome = RunEngineHost((c.simulated ? SimPluginArgument() + L" " : std::wstring()) +
                              script.Argument());
    EXPECT_EQ(outcome.exitCode, 1u) << c.name << "\n" << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << c.name << ": " << outcome.err;
  }
}

}  // namespace
