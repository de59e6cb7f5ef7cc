// The command-collection recorders end to end: the simulated-bus plug-in in EngineHost.exe, a
// simulated recorder plugged by the script (as=krt3); its arrival and then its drive, the
// identity and device-information methods, an LED command and a clock sequence with their
// exact bytes, and a button event.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineHost/testing/HostProcess.h"
#include "EngineHost/testing/HostTrace.h"

namespace {

using enginehosttest::ArrivalOf;
using enginehosttest::EventOf;
using enginehosttest::HasLine;
using enginehosttest::HostOutcome;
using enginehosttest::LinesStartingWith;
using enginehosttest::RunSimSession;
using enginehosttest::TraceLines;

const std::string kOpen = enginehosttest::kOpenAndActivate;
// Model 9500: devId (9500 << 16) | 0x0911.
constexpr char kDevIdHex[] = "11091c25";
constexpr char kPlug[] = "plug rec 9500 as=krt3 serial=12345678 fw=3.90\nwait 500\n";

// A written command as the trace shows it: report id 0, then the 64-byte frame.
std::string Command(const std::string& headHex) {
  return "00" + headHex + std::string(128 - headHex.size(), '0');
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The index of the first trace line starting with `start`; -1 when there is none.
int LineIndex(const std::string& run, const std::string& start) {
  const std::vector<std::string> lines = TraceLines(run);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(start, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Kept clear of the letters other tests map at the same time.
class RecorderFolder {
 public:
  RecorderFolder() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    m_path = std::string(base) + "kvx krt3 " + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(m_path.c_str(), nullptr);
  }
  ~RecorderFolder() { RemoveDirectoryA(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(EngineHostCommandRecorder, ArrivesAndThenAnnouncesItsDrive) {
  RecorderFolder folder;
  HostOutcome run = RunSimSession(kOpen + kPlug + "drive P: \"" + folder.Path() +
                                  "\" of=rec\nwait 2000\n");
  ASSERT_EQ(0u, run.exitCode) << run.err;
  const int arrival = LineIndex(run.out, ArrivalOf(kDevIdHex));
  const int ready = LineIndex(run.out, EventOf(kDevIdHex) + "05000000");
  EXPECT_GE(arrival, 0) << run.out;
  EXPECT_GT(ready, arrival) << run.out;

  // Without its disk the recorder still arrives, and the host ends while its drive search is
  // still retrying.
  HostOutcome withoutDrive = RunSimSession(kOpen + kPlug + "wait 1200\n");
  ASSERT_EQ(0u, withoutDrive.exitCode) << withoutDrive.err;
  EXPECT_GE(LineIndex(withoutDrive.out, ArrivalOf(kDevIdHex)), 0) << withoutDrive.out;
  EXPECT_LT(LineIndex(withoutDrive.out, EventOf(kDevIdHex) + "05000000"), 0) << withoutDrive.out;
}

TEST(EngineHostCommandRecorder, AnswersTheIdentityMethodsAndWritesAnLedCommand) {
  HostOutcome run = RunSimSession(kOpen + kPlug +
                                  "in 01000000 0500 00000000\n"                  // GetZMRNumber
                                  "in 01000000 9001 06000000 9801 00000000\n"    // 408
                                  "written rec\n"
                                  "in 01000000 0700 00000000 00000000 00000000 01000000\n"
                                  "written rec\n"
                                  "report rec 00 80 40\nwait 200\n"
                                  "report rec 00 80 00\nwait 200\n");
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_TRUE(Contains(run.out, ArrivalOf(kDevIdHex))) << run.out;
  EXPECT_TRUE(HasLine(run.out, "out 010000000500000000001c25")) << run.out;
  // The container's answer holds the record: device type 1 (recorder), the devId, the type
  // name and the identity's firmware text.
  const std::vector<std::string> info = LinesStartingWith(run.out, "out 010000009001");
  ASSERT_FALSE(info.empty()) << run.out;
  EXPECT_TRUE(Contains(info.back(), "980100000000" "01000000" + std::string(kDevIdHex)))
      << info.back();
  EXPECT_TRUE(Contains(info.back(), "4b5254393530300000")) << info.back();  // "KRT9500"
  EXPECT_TRUE(Contains(info.back(), "332e30393000")) << info.back();        // "3.090"
  // SetLED(0, 0, 1): LED 0 takes state 1 (bits 01) in the mask.
  const std::vector<std::string> written = LinesStartingWith(run.out, "written rec ");
  ASSERT_FALSE(written.empty()) << run.out;
  EXPECT_EQ(Command("03fd"), written.back()) << run.out;
  // Button 7 (report byte 2, bit 6) sends 52 and its release 53.
  const std::string button = EventOf(kDevIdHex) + "01000000";
  EXPECT_TRUE(Contains(run.out, button + "3400000000000000")) << run.out;
  EXPECT_TRUE(Contains(run.out, button + "3500000000000000")) << run.out;
}

// SetCommandMode (23) with selector 0 reaches both recorders: mode 214 and six clock values
// give each of them one whole clock command.
TEST(EngineHostCommandRecorder, TwoRecordersEachGetTheWholeClockCommandFromSelector0) {
  std::string script = kOpen + "plug one 9500 as=krt3 serial=1\nplug two 9500 as=krt3 serial=2\n"
                       "wait 800\nwritten one\nwritten two\n"
                       "in 01000000 1700 00000000 d6000000\n";
  for (int value = 1; value <= 6; ++value) {
    script += "in 01000000 1700 00000000 0" + std::to_string(value) + "000000\n";
  }
  script += "wait 300\nwritten one\nwritten two\n";
  HostOutcome run = RunSimSession(script);
  ASSERT_EQ(0u, run.exitCode) << run.err;
  const std::string clock = Command("06010203040506");
  for (const char* name : {"one", "two"}) {
    SCOPED_TRACE(name);
    // The identity reads of the arrival come first; the clock is the one command after them.
    const std::vector<std::string> written =
        LinesStartingWith(run.out, std::string("written ") + name + " ");
    ASSERT_FALSE(written.empty()) << run.out;
    EXPECT_EQ(clock, written.back()) << run.out;
    EXPECT_EQ(1, std::count(written.begin(), written.end(), clock)) << run.out;
    EXPECT_EQ(Command("82"), written.front()) << run.out;
  }
}

}  // namespace
