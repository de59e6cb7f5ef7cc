// Command-channel hand microphones through the simulated-bus build of the plug-in, as the far
// side sees them: arrival with the identity read over the command channel, the identity and
// device-information methods, an LED command with its exact bytes, a button report, a firmware
// upgrade sent from the far side, and the other line's variant behind its support switch.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "EngineHost/testing/HostProcess.h"
#include "EngineHost/testing/HostTrace.h"
#include "EngineHost/testing/ImageFile.h"

namespace {

using enginehosttest::ArrivalOf;
using enginehosttest::CountLinesStartingWith;
using enginehosttest::EventOf;
using enginehosttest::HasLine;
using enginehosttest::HostOutcome;
using enginehosttest::ImageFile;
using enginehosttest::LinesStartingWith;
using enginehosttest::RunSimSession;

const std::string kOpen = enginehosttest::kOpenAndActivate;

// A touch model (3700) on product 3100: devId (3700 << 16) | 0x0911.
constexpr char kTouchDevIdHex[] = "1109740e";
constexpr char kPlugTouch[] =
    "plug mic 3100 as=ci model=3700 serial=AB12CD34 fw=2.60\nwait 500\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The answer line of `method` (u16, little-endian hex) to client 1; empty when there is none.
std::string AnswerTo(const std::string& run, const std::string& methodHex) {
  std::vector<std::string> answers = LinesStartingWith(run, "out 01000000" + methodHex);
  return answers.empty() ? std::string() : answers.back();
}

// What the device NAME saw after the first trace line that starts with `marker`.
std::vector<std::string> WrittenAfter(const std::string& run, const std::string& marker,
                                      const std::string& name) {
  std::vector<std::string> written;
  bool after = false;
  const std::string prefix = "written " + name + " ";
  for (const std::string& line : enginehosttest::TraceLines(run)) {
    after = after || line.rfind(marker, 0) == 0;
    if (after && line.rfind(prefix, 0) == 0) written.push_back(line.substr(prefix.size()));
  }
  return written;
}

std::string ToHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

TEST(EngineHostCommandMicrophone, ArrivesWithItsIdentityAndAnswersTheIdentityMethods) {
  HostOutcome run = RunSimSession(kOpen + kPlugTouch +
                                  "in 01000000 0500 00000000\n"     // GetZMRNumber
                                  "in 01000000 0600 00000000\n"     // GetSerialNumber
                                  "in 01000000 9001 06000000 9801 00000000\n");  // 408
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_TRUE(Contains(run.out, ArrivalOf(kTouchDevIdHex))) << run.out;
  EXPECT_TRUE(HasLine(run.out, "out 01000000050000000000740e")) << run.out;
  EXPECT_TRUE(AnswerTo(run.out, "0600").rfind("00000000" + ToHex("AB12CD34") + "00", 0) == 0)
      << run.out;
  // The container's answer: u16 400, u32 size, then the method's head and the record, which
  // starts with the device type (8, touch) and the devId and holds the type name and the
  // firmware text.
  const std::string info = AnswerTo(run.out, "9001");
  EXPECT_TRUE(Contains(info, "980100000000" "08000000" + std::string(kTouchDevIdHex))) << info;
  EXPECT_TRUE(Contains(info, ToHex("TLP3700") + "00")) << info;
  EXPECT_TRUE(Contains(info, ToHex("2.60") + "00")) << info;
}

// SetLED(0, 1, 2): the device's first LED (the slot passes index + 1), its second field, state 2.
TEST(EngineHostCommandMicrophone, AnLedCommandAndAButtonReportReachTheirEnds) {
  HostOutcome run = RunSimSession(kOpen + kPlugTouch +
                                  "written mic\n"
                                  "in 01000000 0700 00000000 00000000 01000000 02000000\n"
                                  "written mic\n"
                                  "report mic 00 80 00 00 00 00 00 00 00 01\nwait 200\n"
                                  "report mic 00 80 00 00 00 00 00 00 00 00\nwait 200\n");
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_TRUE(HasLine(run.out, "out 01000000070000000000")) << run.out;
  // The one report method 7 wrote.
  std::vector<std::string> written = WrittenAfter(run.out, "in 01000000 0700", "mic");
  ASSERT_EQ(1u, written.size()) << run.out;
  EXPECT_EQ("00020000000000800000", written.back()) << run.out;
  // Button 1 carries message 6; a touch model keeps its plain record button (no sequence), so
  // the press sends 6 and the release 7.
  const std::string button = EventOf(kTouchDevIdHex) + "01000000";
  EXPECT_TRUE(Contains(run.out, button + "0600000000000000")) << run.out;
  EXPECT_TRUE(Contains(run.out, button + "0700000000000000")) << run.out;
}

// An 84-byte image tagged "TL3" with firmware 1.90 (premium kind 6).
std::string PremiumImage() {
  std::string image = ImageFile::Patterned(84);
  image.replace(68, 3, "TL3");
  image[80] = 1;
  image[82] = 0;
  image[83] = 90;
  return image;
}

// The status event of the upgrade: uMsg 6, dwParam1 23 (progress) with dwParam2 its value.
std::string ProgressEvent(uint8_t percent) {
  static const char digits[] = "0123456789abcdef";
  std::string value = {digits[percent >> 4], digits[percent & 15]};
  return "060000001700000000000000" + value + "00000000000000";
}

TEST(EngineHostCommandMicrophone, AnUpgradeGoesToTheModelTheImageIsFor) {
  ImageFile image(PremiumImage());
  const struct {
    const char* name;
    const char* plug;
    const char* devIdHex;
    const char* lastPieceStatus;  // u32, little-endian hex
    size_t chunks;
  } cases[] = {
      {"premium 3500", "plug mic 3100 as=ci model=3500 fw=1.90 flags=0\nwait 500\n", "1109ac0d",
       "00000000", 11},
      {"touch 3700", "plug mic 3100 as=ci model=3700 fw=2.60 flags=0\nwait 500\n",
       kTouchDevIdHex, "26000000", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostOutcome run = RunSimSession(kOpen + c.plug + "written mic\nfirmware 1 0x0100 " + image.Path() +
                                    "\nwait 1500\nwritten mic\n");
    ASSERT_EQ(0u, run.exitCode) << run.err;
    EXPECT_TRUE(HasLine(run.out, std::string("out 010000002400") + c.lastPieceStatus))
        << run.out;
    std::vector<std::string> written = WrittenAfter(run.out, "firmware ", "mic");
    if (c.chunks == 0) {
      EXPECT_TRUE(written.empty()) << run.out;
      continue;
    }
    // 0x90 announces the 84 bytes, then the eleven firmware-data commands (the last one with
    // the image's last 4 bytes and zeros) and the checksum query.
    ASSERT_EQ(2 + c.chunks, written.size()) << run.out;
    EXPECT_EQ("00900000000000000054", written.front()) << run.out;
    for (size_t i = 1; i <= c.chunks; ++i) EXPECT_EQ("0009", written[i].substr(0, 4));
    EXPECT_EQ("0009" + ToHex(PremiumImage().substr(80)) + "00000000", written[c.chunks]);
    EXPECT_EQ("000a0000000000000000", written.back()) << run.out;
    // Ten whole chunks: progress 0 to 9 in order, then 100, and no failure status (26) after a
    // confirmed checksum.
    const std::string events = EventOf(c.devIdHex);
    size_t at = 0;
    for (uint8_t percent : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}) {
      const size_t found = run.out.find(events + ProgressEvent(percent), at);
      ASSERT_NE(std::string::npos, found) << "missing, or out of order: " << int(percent) << "\n"
                                          << run.out;
      at = found;
    }
    EXPECT_FALSE(Contains(run.out, events + ProgressEvent(10))) << run.out;
    EXPECT_FALSE(Contains(run.out, events + "060000001a000000")) << run.out;
  }
}

// The other line's variant (vendor 0x0554) has a device type of its own, which method 1's
// support switches refuse; method 428 admits it with Dolvane4Support 2 (with the others) or 0
// (alone), not with 1 (Orvello devices not the only ones: OrvelloSupport 1).
TEST(EngineHostCommandMicrophone, TheVariantIsAdmittedOnlyWhereItsSwitchAllowsIt) {
  const std::string plug = "plug dv 100 as=ci vendor=0x0554 model=100\nwait 500\n";
  // Method 428 with Dolvane4Support `support` (u32, little-endian hex).
  auto open428 = [](const std::string& support) {
    return "in 01000000 9001 16000000 ac01 00000000 00000000 01000000 02000000 " + support +
           "\nin 01000000 0300 00000000\n";
  };
  const struct {
    const char* name;
    std::string open;
    bool admitted;
  } cases[] = {
      {"method 1", kOpen, false},
      {"method 428, with all others (2)", open428("02000000"), true},
      {"method 428, alone (0)", open428("00000000"), true},
      {"method 428, without it (1)", open428("01000000"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostOutcome run = RunSimSession(c.open + plug);
    ASSERT_EQ(0u, run.exitCode) << run.err;
    size_t arrivals = 0;
    for (const std::string& event : LinesStartingWith(run.out, EventOf(""))) {
      arrivals += Contains(event, "030000002800000000000000") ? 1 : 0;
    }
    EXPECT_EQ(c.admitted ? 1u : 0u, arrivals) << run.out;
  }
}

}  // namespace
