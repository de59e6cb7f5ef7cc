// The wireless microphone end to end: the simulated-bus plug-in in EngineHost.exe with a
// simulated wireless microphone plugged by the script, as the far side sees it: arrival, the
// identity and device-information methods, an LED command with its exact bytes, a status and
// a button event, and a firmware upgrade sent from the far side.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "EngineHost/testing/HostProcess.h"
#include "EngineHost/testing/HostTrace.h"
#include "EngineHost/testing/ImageFile.h"

namespace {

using enginehosttest::ArrivalOf;
using enginehosttest::EventOf;
using enginehosttest::HasLine;
using enginehosttest::HostOutcome;
using enginehosttest::ImageFile;
using enginehosttest::LinesStartingWith;
using enginehosttest::RunSimSession;

const std::string kOpen = enginehosttest::kOpenAndActivate;

// Model 3000: devId (3000 << 16) | 0x0911.
constexpr char kDevIdHex[] = "1109b80b";
constexpr char kPlug[] = "plug mic 3000 as=tla serial=AB12CD34 fw=1.2\nwait 500\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// A written request as the trace shows it: report id 0, the frame, zeros to 65 bytes.
std::string Written(const std::string& frame) {
  std::string report(65, '\0');
  report.replace(1, frame.size(), frame);
  return ToHex(report);
}

// The answer line of `method` (u16, little-endian hex) to client 1; empty when there is none.
std::string AnswerTo(const std::string& run, const std::string& methodHex) {
  std::vector<std::string> answers = LinesStartingWith(run, "out 01000000" + methodHex);
  return answers.empty() ? std::string() : answers.back();
}

// What the device saw after the first trace line that starts with `marker`.
std::vector<std::string> WrittenAfter(const std::string& run, const std::string& marker) {
  std::vector<std::string> written;
  bool after = false;
  for (const std::string& line : enginehosttest::TraceLines(run)) {
    after = after || line.rfind(marker, 0) == 0;
    if (after && line.rfind("written mic ", 0) == 0) written.push_back(line.substr(12));
  }
  return written;
}

// A status event: uMsg 6 with dwParam1 `status` and dwParam2 `value` (one byte each here).
std::string StatusEvent(uint8_t status, uint8_t value) {
  return EventOf(kDevIdHex) + "06000000" + ToHex(std::string(1, char(status))) + "00000000000000" +
         ToHex(std::string(1, char(value))) + "00000000000000";
}

TEST(EngineHostWirelessMicrophone, ArrivesAndAnswersTheIdentityMethods) {
  HostOutcome run = RunSimSession(kOpen + kPlug +
                                  "in 01000000 0500 00000000\n"                  // GetZMRNumber
                                  "in 01000000 9001 06000000 9801 00000000\n");  // 408
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_TRUE(Contains(run.out, ArrivalOf(kDevIdHex))) << run.out;
  EXPECT_TRUE(HasLine(run.out, "out 01000000050000000000b80b")) << run.out;
  // The record starts with the device type (4) and the devId and holds the type name and the
  // firmware text.
  const std::string info = AnswerTo(run.out, "9001");
  EXPECT_TRUE(Contains(info, "980100000000" "04000000" + std::string(kDevIdHex))) << info;
  EXPECT_TRUE(Contains(info, ToHex("3000") + "00")) << info;
  EXPECT_TRUE(Contains(info, ToHex("1.2") + "00")) << info;
}

// SetLED(1, 0, 2): the device's LED 2, bit pair 0 of state byte 1, state 2.
TEST(EngineHostWirelessMicrophone, AnLedCommandAndTheDevicesEventsReachTheirEnds) {
  HostOutcome run = RunSimSession(kOpen + kPlug +
                                  "written mic\n"
                                  "in 01000000 0700 00000000 01000000 00000000 02000000\n"
                                  "written mic\n"
                                  // A status report with byte 5 set: status 22 alone.
                                  "report mic 00 9d 00 00 00 01 01\nwait 200\n"
                                  // Button 1 (report byte 3) pressed and released.
                                  "report mic 00 80 00 01\nwait 200\n"
                                  "report mic 00 80 00 00\nwait 200\n");
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_TRUE(HasLine(run.out, "out 01000000070000000000")) << run.out;
  std::vector<std::string> written = LinesStartingWith(run.out, "written mic ");
  ASSERT_FALSE(written.empty()) << run.out;
  EXPECT_EQ(Written("\x02\x02"), written.back()) << run.out;
  EXPECT_TRUE(Contains(run.out, StatusEvent(22, 0))) << run.out;
  EXPECT_EQ(1u, LinesStartingWith(run.out, EventOf(kDevIdHex) + "06000000").size()) << run.out;
  // Model 3000 keeps its plain record button: the press sends 6, the release 7.
  const std::string button = EventOf(kDevIdHex) + "01000000";
  EXPECT_TRUE(Contains(run.out, button + "0600000000000000")) << run.out;
  EXPECT_TRUE(Contains(run.out, button + "0700000000000000")) << run.out;
}

TEST(EngineHostWirelessMicrophone, AnUpgradeGoesOutIn63ByteChunks) {
  const std::string bytes = ImageFile::Patterned(130);
  ImageFile image(bytes);
  HostOutcome run = RunSimSession(kOpen + kPlug + "written mic\nfirmware 1 0x0100 " +
                                  image.Path() + "\nwait 1500\nwritten mic\n");
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_TRUE(HasLine(run.out, "out 01000000240000000000")) << run.out;
  const std::vector<std::string> expected = {
      Written("\x90"),
      Written("\x09" + bytes.substr(0, 63)),
      Written("\x09" + bytes.substr(63, 63)),
      Written("\x09" + bytes.substr(126)),  // 4 bytes and 59 zeros
      Written("\x0a"),
  };
  EXPECT_EQ(expected, WrittenAfter(run.out, "firmware ")) << run.out;
  for (uint8_t percent : {0, 1, 100}) {
    EXPECT_TRUE(Contains(run.out, StatusEvent(23, percent))) << int(percent);
  }
  EXPECT_EQ(3u, LinesStartingWith(run.out, EventOf(kDevIdHex) + "06000000").size()) << run.out;
}

}  // namespace
