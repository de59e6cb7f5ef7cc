// The simulated-bus commands of EngineHost.exe beyond plug/unplug/report, run as people run
// them: every device kind pluggable, scripted answers and faults on what the plug-in writes,
// the written reports, sleep and wake, and a firmware image sent as the far side sends it.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "EngineHost/testing/HostProcess.h"
#include "EngineHost/testing/HostTrace.h"
#include "EngineHost/testing/ImageFile.h"

namespace {

using enginehosttest::ArrivalOf;
using enginehosttest::CountLinesStartingWith;
using enginehosttest::HasLine;
using enginehosttest::HostOutcome;
using enginehosttest::ImageFile;
using enginehosttest::RunSimSession;

constexpr const char* kOpen = enginehosttest::kOpenAndActivate;

TEST(EngineHostSimCommands, EveryBuiltFamilyIsPluggableAndArrives) {
  const struct {
    const char* plug;
    const char* devIdHex;
  } cases[] = {
      {"plug mic 9490 buttons=9", "11091225"},                     // a hand microphone
      {"plug pedal 6212 as=buttons buttons=3", "11094418"},        // a foot switch
      {"plug rec 9450 as=recorder serial=K0001", "1109ea24"},      // a first-generation recorder
      {"plug rec 9400 as=recorder version=0x0210", "1109b824"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plug);
    HostOutcome run = RunSimSession(std::string(kOpen) + c.plug + "\nwait 500\n");
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find(ArrivalOf(c.devIdHex))) << run.out;
  }
}

// A first-generation recorder's command (method 23, mode 210: command value 1 on its command
// collection) under the scripts' answers and faults: the result the far side gets and the
// reports the command collection saw.
TEST(EngineHostSimCommands, AnswersAndFaultsDecideWhatACommandGives) {
  const std::string setModeAnswer = "out 010000001700";
  const struct {
    const char* name;
    const char* script;
    const char* result;  // the u32 result of method 23, little-endian hex
    size_t written;      // reports written to the command collection
  } cases[] = {
      {"answered", "answer rec 0001 000000\n", "00000000", 1},
      {"answered after a delay", "answer rec 0001 delay=300 000000\n", "00000000", 1},
      {"a silent device", "answer rec 0001\n", nullptr, 1},
      {"a failing write", "fault rec write 31\nanswer rec 0001 000000\n", nullptr, 0},
      {"a short write", "fault rec shortwrite 1\nanswer rec 0001 000000\n", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostOutcome run = RunSimSession(std::string(kOpen) +
                                 "plug rec 9400 as=recorder\nwait 500\n" + c.script +
                                 "in 01000000 1700 00000000 d2000000\nwritten rec\n");
    EXPECT_EQ(0u, run.exitCode) << run.err;
    if (c.result != nullptr) {
      EXPECT_TRUE(HasLine(run.out, setModeAnswer + c.result)) << run.out;
    } else {
      EXPECT_FALSE(HasLine(run.out, setModeAnswer + "00000000")) << run.out;
      EXPECT_EQ(1u, CountLinesStartingWith(run.out, setModeAnswer)) << run.out;
    }
    EXPECT_EQ(c.written, CountLinesStartingWith(run.out, "written rec ")) << run.out;
    if (c.written != 0) {
      EXPECT_TRUE(HasLine(run.out, "written rec 0001")) << run.out;
    }
  }
}

// A device event of the recorder 9400 (devId 0x24B80911): devInstance and dwParam1 in
// little-endian hex, uMsg 3.
std::string RecorderChange(const char* devInstanceHex, const char* param1Hex) {
  return std::string("out 01000000c80000000000") + devInstanceHex + "1109b82403000000" + param1Hex;
}

TEST(EngineHostSimCommands, WrittenShowsEachReportOnceAndSleepAndWakeReachTheFarSide) {
  HostOutcome run = RunSimSession(std::string(kOpen) +
                               "plug rec 9400 as=recorder\nwait 500\n"
                               "answer rec 0001 000000\n"
                               "in 01000000 1700 00000000 d2000000\n"
                               "written rec\n"
                               "written rec\n"
                               "power suspend\nwait 300\npower resume\nwait 1000\n"
                               "unplug rec\nwait 300\n");
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ(1u, CountLinesStartingWith(run.out, "written rec ")) << run.out;
  // Asleep, the recorder is gone (43); awake it is back as a new instance (42) until unplugged
  // (41).
  const std::string suspended = RecorderChange("00010000", "2b"),
                    resumed = RecorderChange("01010000", "2a"),
                    unplugged = RecorderChange("01010000", "29");
  const size_t atSuspend = run.out.find(suspended);
  const size_t atResume = run.out.find(resumed);
  ASSERT_NE(std::string::npos, atSuspend) << run.out;
  ASSERT_NE(std::string::npos, atResume) << run.out;
  EXPECT_LT(atSuspend, atResume);
  EXPECT_LT(atResume, run.out.find(unplugged));
}

TEST(EngineHostSimCommands, BadFormsFailTheirLineWithAReason) {
  const struct {
    const char* script;
    const char* reason;
  } cases[] = {
      {"plug x 9400 as=scanner\n", "bad option: as=scanner"},
      {"answer nobody 0001\n", "no device named nobody"},
      {"plug m 9490\nanswer m 0001 times=0\n", "bad option: times=0"},
      {"plug m 9490\nanswer m zz\n", "bad prefix"},
      {"plug m 9490\nfault m melt 1\n", "unknown fault: melt"},
      {"plug m 9490\nfault m read 31 count=0\n", "bad option: count=0"},
      {"plug m 3100 as=ci model=x\n", "the simulated bus refused the microphone: "},
      {"plug m 3100 as=ci colour=red\n", "the simulated bus refused the microphone: "},
      {"written\n", "expects NAME"},
      {"power nap\n", "expects suspend or resume"},
      {"firmware 1 0 nothere.bin\n", "cannot read the image nothere.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    HostOutcome run = RunSimSession(c.script);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
  }
}

// A foot switch's pedal 1 pressed and released after a read fault: the events that still reach
// the far side (uMsg 1: 3 and 12 for the press, 13 and 2 for the release).
TEST(EngineHostSimCommands, ReadFaultsFromAScriptReachTheDevicesReader) {
  const std::string press = "report pedal 0001\nwait 300\nreport pedal 0000\nwait 300\n";
  const struct {
    const char* fault;
    size_t buttonEvents;  // of two press-and-release rounds after the fault
  } cases[] = {
      {"", 8},
      // The cut press is dropped, so its release changes nothing; the next round is whole.
      {"fault pedal shortread 1\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    HostOutcome run = RunSimSession(std::string(kOpen) + "plug pedal 6212 buttons=3\nwait 500\n" +
                                 c.fault + press + press);
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_EQ(c.buttonEvents,
              CountLinesStartingWith(run.out, "out 01000000c8000000000000010000" "11094418" "01"))
        << run.out;
  }
}

// The nine-byte command microphone in its text form; the plug-in identifies it on arrival, so
// its first written report is the configuration query.
TEST(EngineHostSimCommands, CommandMicrophonesArePluggableWithTheirWholeDescription) {
  HostOutcome run = RunSimSession(std::string(kOpen) +
                               "plug one 3100 as=ci\n"
                               "plug two 3100 as=ci vendor=0x0911 version=0x0550 serial=AB12 "
                               "model=3700 fw=1.90 flags=2 status=1,2,3,4 reports=65\n"
                               "answer two 0083 000083\n"
                               "fault two shortread 3 count=2\n"
                               "wait 300\nwritten two\nunplug two\nunplug one\n");
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_LE(1u, CountLinesStartingWith(run.out, "written two 0083")) << run.out;
}

// Methods 35 and 36 as the far side sends them: the start is answered with 0, every piece but
// the last with 0, and the last with the upgrade's own status; with a wrong digest or a wrong
// size the relay would refuse the last piece with 22 before any device is asked.
TEST(EngineHostSimCommands, FirmwareIsAnnouncedAndSentInPiecesOfAtMost1500Bytes) {
  const struct {
    size_t size;
    size_t pieces;
  } cases[] = {{0, 1}, {1500, 1}, {3001, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ImageFile image(ImageFile::Patterned(c.size));
    HostOutcome run = RunSimSession(std::string(kOpen) + "firmware 1 0x0100 " + image.Path() + "\n");
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_TRUE(HasLine(run.out, "out 01000000230000000000")) << run.out;
    EXPECT_EQ(c.pieces, CountLinesStartingWith(run.out, "out 010000002400")) << run.out;
    EXPECT_EQ(c.pieces - 1, CountLinesStartingWith(run.out, "out 01000000240000000000"))
        << run.out;
    // No device 256 there: the manager's own answer, not the relay's refusal.
    EXPECT_TRUE(HasLine(run.out, "out 01000000240010000000")) << run.out;
  }
}

}  // namespace
