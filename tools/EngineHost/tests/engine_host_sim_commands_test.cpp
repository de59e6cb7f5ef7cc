// The simulated-bus commands of EngineHost.exe beyond plug/unplug/report, run as people run
// them: every device kind pluggable, scripted answers and faults on what the plug-in writes,
// the written reports, sleep and wake, and a firmware image sent as the far side sends it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <sstream>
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
using enginehosttest::RunSimSession;

constexpr const char* kOpen = enginehosttest::kOpenAndActivate;

// Sessions that see every family: method 1 with the other maker's devices, and method 428 in
// its container (bOlympusSupport 1, OrvelloSupport 1, QuenmarkSupport 2, Dolvane4Support 2),
// which adds the desk microphone and the other line's variant.
constexpr char kOpenWithOtherMakers[] =
    "in 01000000 0100 00000000 01000000\n"
    "in 01000000 0300 00000000\n";
constexpr char kOpenEveryLine[] =
    "in 01000000 9001 16000000 ac01 00000000 01000000 01000000 02000000 02000000\n"
    "in 01000000 0300 00000000\n";

// The key whose presence lists the other maker's RM microphones.
void AllowRmMicrophones() {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Corvane Zevavu", 0,
                                           nullptr, 0, KEY_READ, nullptr, &key, nullptr));
  RegCloseKey(key);
}

// One product of every row of the device factory, plugged in the form that makes its
// interfaces, arrives as its class with its devId. (The other maker's DS recorders arrive only
// with their drive: the other-makers test shows them.)
TEST(EngineHostSimCommands, EveryBuiltFamilyIsPluggableAndArrives) {
  AllowRmMicrophones();
  // The devId (little-endian hex) with uMsg 3 and dwParam1 40, or the arrival in full.
  const struct {
    const char* plug;
    const char* arrival;
    const char* open;  // null: method 1
  } cases[] = {
      {"plug mic 9490 buttons=9", "11091225", nullptr},                // first generation
      {"plug mic 6275 buttons=9", "11098318", nullptr},                // its barcode model
      {"plug mic 6264 buttons=9", "11097818", nullptr},                // Classic
      {"plug mic 6265 buttons=9", "11097918", nullptr},                // Classic US
      {"plug mic 6294 buttons=9", "11099618", nullptr},                // Classic barcode
      {"plug mic 6295 buttons=9", "11099718", nullptr},                // Classic US barcode
      {"plug pedal 6212 as=buttons buttons=3", "11094418", nullptr},   // a foot switch
      {"plug pedal 2320 buttons=3", "11091009", nullptr},              // foot switch 2320
      {"plug pedal 2330 buttons=3", "11091a09", nullptr},              // foot switch 2330
      {"plug pedal 254 vendor=0x05F3 buttons=3", "f305fe00", nullptr}, // DVI foot switch
      {"plug pedal 255 vendor=0x05F3 buttons=3", "f305ff00", nullptr}, // VEC foot switch
      {"plug box 6220 buttons=8", "11094c18", nullptr},                // transcription box
      {"plug rec 9450 as=recorder serial=K0001", "1109ea24", nullptr}, // first-generation recorders
      {"plug rec 9400 as=recorder version=0x0210", "1109b824", nullptr},
      {"plug rec 9401 as=recorder", "1109b924", nullptr},
      {"plug rec 9451 as=recorder", "1109eb24", nullptr},
      {"plug rec 9220 as=recorder", "11090424", nullptr},              // its older models
      {"plug rec 9500 as=krt3", "11091c25", nullptr},                  // third-generation recorder
      {"plug rec 8000 as=krt3", "1109401f", nullptr},                  // fourth-generation recorder
      {"plug mic 5174 as=ci", "11093614", nullptr},                    // second generation
      {"plug mic 5184 as=ci", "11094014", nullptr},                    // its barcode model
      {"plug mic 3100 as=ci model=3500", "1109ac0d", nullptr},         // third generation
      {"plug mic 3100 as=ci model=3700 reports=65", "1109740e", nullptr},  // 65-byte reports
      {"plug mic 3000 as=tla", "1109b80b", nullptr},                   // wireless microphone
      // The other maker's foot switches present the maker's vendor and one model (0x524F); its RM
      // microphone is announced as a device of another maker (uMsg 11), model 0.
      {"plug pedal 536 as=olympus", "11094f52", kOpenWithOtherMakers},
      {"plug pedal 607 as=olympus", "11094f52", kOpenWithOtherMakers},
      {"plug mic 663 as=rm serial=RM0000001", "11090000" "0b000000" "28", kOpenWithOtherMakers},
      {"plug desk 1010 as=desk", "1109f203", kOpenEveryLine},          // desk microphone
      {"plug dv 100 as=ci vendor=0x0554 model=100", "54056400", kOpenEveryLine},  // the variant
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plug);
    HostOutcome run =
        RunSimSession(std::string(c.open != nullptr ? c.open : kOpen) + c.plug + "\nwait 500\n");
    EXPECT_EQ(0u, run.exitCode) << run.err;
    const std::string arrival = std::strlen(c.arrival) == 8 ? ArrivalOf(c.arrival)
                                                            : EventOf(c.arrival);
    EXPECT_NE(std::string::npos, run.out.find(arrival)) << run.out;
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

// A command microphone's query (method 9, GetButtonEvent of button 1: 0x81 and its answer)
// after an answer or a fault the script gave once: the first call gives its status, the next
// one, past it, reaches the device's own answer again.
TEST(EngineHostSimCommands, ScriptedAnswersAndFaultsGiveAQueryItsStatus) {
  const struct {
    const char* name;
    const char* script;
    const char* firstStatus;  // u32, little-endian hex
  } cases[] = {
      {"the device's own answer", "", "00000000"},
      {"a busy answer (19)", "answer mic 0081 times=1 00130000000000000000\n", "24000000"},
      {"two button reports before the echo",
       "answer mic 0081 times=1 every=100 00800000000000000000 00800000000000000000 "
       "00810000000000000000\n",
       "00000000"},
      // Silent once, so that no answer reaches the device's reader meanwhile.
      {"a failing read", "fault mic read 31\nanswer mic 0081 times=1\n", "11000000"},
      {"a failing write", "fault mic write 31\n", "12000000"},
      {"a failing open", "fault mic open 2\n", "0a000000"},
  };
  const std::string query = "in 01000000 0900 00000000 01000000\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostOutcome run = RunSimSession(std::string(kOpen) +
                                    "plug mic 3100 as=ci model=3500\nwait 500\n" + c.script +
                                    query + query);
    EXPECT_EQ(0u, run.exitCode) << run.err;
    const std::vector<std::string> answers =
        enginehosttest::LinesStartingWith(run.out, "out 010000000900");
    ASSERT_EQ(2u, answers.size()) << run.out;
    EXPECT_EQ(c.firstStatus, answers[0].substr(0, 8)) << run.out;
    EXPECT_EQ("00000000", answers[1].substr(0, 8)) << run.out;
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
