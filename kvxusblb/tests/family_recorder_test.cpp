// The first pocket-recorder generation on the simulated bus: the command collection attached
// by the device list, the recorder commands and their status answers, the clock sequence
// shared by all recorders of the process, the LEDs and display states, the button mappers of
// the models and the type names.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "family_bench.h"

namespace familytest {
namespace {

// Gives the tests the recorder's process-wide clock counter to start from a clean state.
class ClockReset : public KRTHidDevice {
 public:
  // The counter is static, so the reset needs no recorder object and acts on the state that each
  // recorder of the test process sees.
  static void Reset() { ResetClockSequence(); }
};

// Fixture for a simulated recorder. A test attaches one with AttachRecorder, queues status answers
// with Answer, makes its calls and then compares what TakeCommands and TakeOutputValues hand back
// for the two collections.
class RecorderBench : public FamilyBench {
 protected:
  // `buttons` holds the device object and `device` is only a typed view of it, so the pointer must
  // not outlive the struct. `command` is the bus id of the second collection, needed to queue
  // answers, fail writes and read what was written.
  struct Recorder {
    Attached buttons;
    simbus::SimHidBus::DeviceId command = -1;
    KRTHidDevice* device = nullptr;
  };

  // The clock counter outlives each fixture, so it is reset on both sides. A test that stops in
  // the middle of a sequence would otherwise make the next test's first command go out as a clock
  // value.
  RecorderBench() { ClockReset::Reset(); }
  ~RecorderBench() override { ClockReset::Reset(); }

  // The recorder's two collections, attached as the device manager's search does: the
  // button collection becomes the device, the command collection is offered and attached.
  Recorder AttachRecorder(USHORT product, const std::wstring& serial = L"K0001") {
    Recorder recorder;
    // Both collections get the same product and serial. Tests with two recorders pass different
    // serials to keep the pairs apart.
    recorder.command = m_bus.AddDevice(RecorderCommandSpec(product, serial));
    recorder.buttons = Attach(RecorderButtonSpec(product, serial));
    recorder.device = dynamic_cast<KRTHidDevice*>(recorder.buttons.device.get());
    // An ASSERT can't be used here because it returns without a value and this helper returns a
    // struct. A null device is therefore passed on, and each caller asserts on it before going
    // further.
    EXPECT_NE(recorder.device, nullptr);
    Offer(recorder.command);
    // This joins the offered command collection to its recorder, so it comes after both the attach
    // of the buttons and the offer. The next line checks that the channel is really there.
    m_list->AddChildInterfaceToDevices();
    EXPECT_TRUE(recorder.device && recorder.device->HasCommandChannel());
    return recorder;
  }

  // The recorder answers the command `value` with the status `answer`.
  void Answer(const Recorder& recorder, uint32_t value, uint8_t answer) {
    // Byte 0 of a report is the report ID 0 and byte 1 carries the payload: the command value on
    // the way out, the status on the way back. SetCommandMode reads the status before it returns,
    // so the answer has to be queued before the call.
    m_bus.OnOutputReport(recorder.command,
                         simbus::MatchPrefix({0x00, static_cast<uint8_t>(value)}),
                         {simbus::SimStep{0, {0x00, answer, 0x00}}}, 1);
  }

  // Returns the command values written since the last call and removes them from the bus record,
  // so a test can check one phase after another.
  std::vector<uint32_t> TakeCommands(const Recorder& recorder) {
    std::vector<uint32_t> values;
    for (const simbus::Bytes& report : m_bus.TakeWrittenReports(recorder.command)) {
      // A report without a byte 1 becomes 0xFFFFFFFF, which no one-byte command can equal. It then
      // shows up as a mismatch instead of dropping out of the list.
      values.push_back(report.size() > 1 ? report[1] : 0xFFFFFFFFu);
    }
    return values;
  }
};

// ---- Commands and status answers ---------------------------------------------------------------

struct CommandCase {
  USHORT product;
  // The mode passed to SetCommandMode, which differs from the value that goes out: mode 211 is
  // written as 129, mode 216 as 5.
  uint32_t mode;
  std::vector<uint32_t> written;  // command values on the command collection
  int answer;                     // status answer sent back (-1: none)
  // What SetCommandMode returns once the answer, if the row has one, has been read.
  HidManagerError status;
};

// GoogleTest finds this by argument lookup and uses it to name the failing row; without it the
// struct is printed as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.product << " mode " << c.mode << " answer " << c.answer;
}

// Answers 1 to 6 each have an error of their own, while 7 and 0xFF both end as ERR_FAILURE. Mode
// 214 is absent because it starts the clock sequence, which has its own tests below. As an
// example, mode 216 on product 9220 writes 5, reads status 3 and returns ERR_OUT_OF_SPACE.
const CommandCase kCommands[] = {
    {9400, 210, {1}, 0, ERR_NONE},
    {9400, 211, {129}, 0, ERR_NONE},
    {9400, 212, {2}, 0, ERR_NONE},
    {9400, 213, {130}, 0, ERR_NONE},
    {9400, 215, {4}, 0, ERR_NONE},
    {9400, 216, {5}, 0, ERR_NONE},
    {9400, 217, {6}, 0, ERR_NONE},
    {9400, 218, {135}, 0, ERR_NONE},
    {9400, 210, {1}, 1, ERR_FILE_NOT_FOUND},
    {9400, 210, {1}, 2, ERR_INVALID_FILE_STRUCTURE},
    {9400, 210, {1}, 3, ERR_OUT_OF_SPACE},
    {9400, 210, {1}, 4, ERR_INVALID_PARAMETER},
    {9400, 210, {1}, 5, ERR_WRITE_PROTECTED},
    {9400, 210, {1}, 6, ERR_NO_DISK},
    {9400, 210, {1}, 7, ERR_FAILURE},
    {9400, 210, {1}, 0xFF, ERR_FAILURE},
    {9220, 216, {5}, 3, ERR_OUT_OF_SPACE},
    // Unknown modes touch nothing.
    {9400, 209, {}, -1, ERR_NOT_SUPPORTED},
    {9400, 219, {}, -1, ERR_NOT_SUPPORTED},
    {9400, 220, {}, -1, ERR_NOT_SUPPORTED},
    {9401, 220, {}, -1, ERR_NOT_SUPPORTED},
    // The 9450 models know the upgrade command, which has no answer.
    {9450, 220, {136}, -1, ERR_NONE},
    {9451, 220, {136}, -1, ERR_NONE},
    {9450, 213, {130}, 0, ERR_NONE},
    // The record-sequence switch stays in the object.
    {9400, 202, {}, -1, ERR_NONE},
    {9400, 203, {}, -1, ERR_NONE},
};

// Each row runs in a new fixture, so no queued answer, written report or clock state passes from
// one row to the next.
class RecorderCommands : public RecorderBench, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RecorderCommands, WriteTheCommandAndMapTheAnswer) {
  const CommandCase& c = GetParam();
  Recorder recorder = AttachRecorder(c.product);
  ASSERT_NE(recorder.device, nullptr);
  // A row with an answer must also name a command, since the answer is tied to the first written
  // value; at() throws if that list is empty.
  if (c.answer >= 0) Answer(recorder, c.written.at(0), static_cast<uint8_t>(c.answer));
  EXPECT_EQ(recorder.device->SetCommandMode(0, c.mode), c.status);
  // The whole list is compared, so an extra command fails the row as well as a missing one. For
  // the unsupported modes this proves that nothing was sent.
  EXPECT_EQ(TakeCommands(recorder), c.written);
  // Nothing on the button collection.
  EXPECT_TRUE(TakeOutputValues(recorder.buttons).empty());
}

INSTANTIATE_TEST_SUITE_P(Families, RecorderCommands, ::testing::ValuesIn(kCommands));

// The switch starts on. Mode 203 clears it and 202 sets it again, sent through the device list and
// read from the recorder itself, which shows that selector 0 reaches this very object.
TEST_F(RecorderBench, SequenceSwitchFollowsTheCommandModes) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  EXPECT_EQ(recorder.device->GetSequenceEnabled(), 1u);
  EXPECT_EQ(m_list->SetCommandMode(0, 0, 203), ERR_NONE);
  EXPECT_EQ(recorder.device->GetSequenceEnabled(), 0u);
  EXPECT_EQ(m_list->SetCommandMode(0, 0, 202), ERR_NONE);
  EXPECT_EQ(recorder.device->GetSequenceEnabled(), 1u);
}

TEST_F(RecorderBench, StatusAnswersThatDoNotComeOrDoNotFitFailWithAReadError) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  // The same log text is expected twice in this test, so the records are cleared before each of
  // the two calls. Otherwise the second check could be met by the record of the first.
  kvxtest::ClearLogRecords();
  // No answer at all.
  EXPECT_EQ(recorder.device->SetCommandMode(0, 210), ERR_READ_REPORT);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "no status answer"));

  // A command collection whose reports are one byte long can't carry a status.
  simbus::SimDeviceSpec shortSpec = simbus::CommandChannelDevice(kMaker, 9400, 1, 2);
  simbus::SimHidBus::DeviceId shortId = m_bus.AddDevice(shortSpec);
  // This recorder is built by hand and not through the device list, so that it can be given the
  // short command collection. It opens the button path of the first recorder a second time.
  auto recorder2 = std::make_shared<KRT9400HidDevice>();
  HIDP_CAPS caps = {};
  // AddChildInterface takes a collection only with eight input button caps, so the hand-made caps
  // have to say so.
  caps.NumberInputButtonCaps = 8;
  std::string shortPath = m_bus.Path(shortId);
  std::string buttonPath = m_bus.Path(recorder.buttons.id);
  ASSERT_TRUE(recorder2->OpenHidDevice(buttonPath.c_str(), 0, FALSE));
  ASSERT_TRUE(recorder2->AddChildInterface(shortPath.c_str(), caps));
  // Here the bus does reply, but only with the report ID. There is no byte 1 to hold a status, and
  // the result must be the same read error as for silence.
  m_bus.OnOutputReport(shortId, simbus::MatchAny(), {simbus::SimStep{0, {0x00}}});
  kvxtest::ClearLogRecords();
  EXPECT_EQ(recorder2->SetCommandMode(0, 210), ERR_READ_REPORT);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "no status answer"));
  // The device list doesn't know this object, so the test closes it itself.
  recorder2->CloseHidDevice();
}

TEST_F(RecorderBench, FailedCommandWritesAreReported) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  kvxtest::ClearLogRecords();
  // Only the write is made to fail and no answer is queued. ERR_WRITE_REPORT instead of
  // ERR_READ_REPORT shows that the call gives up before it waits for a status.
  m_bus.FailNextWrite(recorder.command, ERROR_GEN_FAILURE);
  EXPECT_EQ(recorder.device->SetCommandMode(0, 210), ERR_WRITE_REPORT);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "WriteToDevice() failed"));
}

// The recorder was never opened, so every call must stop at that check. No fixture is involved, as
// there is no bus to talk to.
TEST(RecorderWithoutDevice, RefusesCommandsAndLeds) {
  KRTHidDevice recorder;
  EXPECT_EQ(recorder.SetCommandMode(0, 210), ERR_DEVICE_NOT_OPEN);
  // A refused start must leave the counter at 0. If it were set to 6 here, the next six calls on
  // any recorder of the process would be taken as clock values.
  EXPECT_EQ(recorder.SetCommandMode(0, 214), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 0);
  EXPECT_EQ(recorder.SetLedMode(102), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(recorder.DisplayState(6), ERR_DEVICE_NOT_OPEN);
}

// The device is open but has no command channel, so its commands fail with ERR_WRITE_REPORT and
// not with ERR_DEVICE_NOT_OPEN as for a closed one. A failed start again leaves no sequence
// running.
TEST_F(RecorderBench, RecorderWithoutCommandCollectionFailsItsCommands) {
  Attached buttons = Attach(RecorderButtonSpec(9400, L"K0002"));
  auto* recorder = dynamic_cast<KRTHidDevice*>(buttons.device.get());
  ASSERT_NE(recorder, nullptr);
  EXPECT_FALSE(recorder->HasCommandChannel());
  EXPECT_EQ(recorder->SetCommandMode(0, 210), ERR_WRITE_REPORT);
  EXPECT_EQ(recorder->SetCommandMode(0, 214), ERR_WRITE_REPORT);
  EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 0);
}

// ---- The clock sequence ---------------------------------------------------------------------------

TEST_F(RecorderBench, ClockSequenceReadsOnlyTheLastValuesAnswer) {
  struct Case {
    uint8_t answer;
    HidManagerError status;
  };
  // Status 9 has no error of its own and stands for the general failure; 0 and 3 map as they do
  // for ordinary commands.
  const Case cases[] = {{0, ERR_NONE}, {3, ERR_OUT_OF_SPACE}, {9, ERR_FAILURE}};
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  // All rounds use the same recorder, so each one also depends on the round before having left no
  // sequence behind, even when that round ended with an error status.
  for (const Case& c : cases) {
    // The start writes 0x83 and returns ERR_NONE although no answer is queued, so it doesn't read
    // a status. It leaves six values to come.
    EXPECT_EQ(recorder.device->SetCommandMode(0, 214), ERR_NONE);
    EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 6);
    // The clock values are taken as they come, known command modes included.
    const uint32_t values[] = {24, 202, 210, 9, 41, 7};
    // The first five values have no answer queued either; reading a status would give
    // ERR_READ_REPORT. The counter goes from 6 to 5 after the first value and to 1 after the
    // fifth.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(recorder.device->SetCommandMode(0, values[i]), ERR_NONE) << i;
      EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 5 - i) << i;
    }
    // Only the sixth value is answered, and its status becomes the result of the call and so of
    // the whole sequence.
    Answer(recorder, values[5], c.answer);
    EXPECT_EQ(recorder.device->SetCommandMode(0, values[5]), c.status);
    EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 0);
    // During the sequence 210 goes out unchanged as 210, where the command mode 210 would have
    // been written as 1.
    EXPECT_EQ(TakeCommands(recorder), (std::vector<uint32_t>{0x83, 24, 202, 210, 9, 41, 7}));
    EXPECT_EQ(recorder.device->GetSequenceEnabled(), 1u) << "202 was a clock value";
    // The seventh call is a command again.
    Answer(recorder, 1, 0);
    // With the counter back at 0, the same 210 is translated again and goes out as 1.
    EXPECT_EQ(recorder.device->SetCommandMode(0, 210), ERR_NONE);
    EXPECT_EQ(TakeCommands(recorder), std::vector<uint32_t>{1});
  }
}

// Mode 214 is the exception to clock values being taken as they come: in a running sequence it
// starts over instead of being written as a value.
TEST_F(RecorderBench, ClockSequenceStartsAgainOnEveryStart) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  EXPECT_EQ(recorder.device->SetCommandMode(0, 214), ERR_NONE);
  EXPECT_EQ(recorder.device->SetCommandMode(0, 1), ERR_NONE);
  EXPECT_EQ(recorder.device->SetCommandMode(0, 2), ERR_NONE);
  // Two of the six values are used up at this point, so four are left; the new start puts the
  // counter back to 6.
  EXPECT_EQ(recorder.device->SetCommandMode(0, 214), ERR_NONE);
  EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 6);
  // Values 3 to 7 are five calls without an answer. The sixth, 8, is the one that reads the
  // status, so its answer is queued only after the loop.
  for (uint32_t value = 3; value < 8; ++value) {
    EXPECT_EQ(recorder.device->SetCommandMode(0, value), ERR_NONE);
  }
  Answer(recorder, 8, 0);
  EXPECT_EQ(recorder.device->SetCommandMode(0, 8), ERR_NONE);
  // The values 1 and 2 of the abandoned run stay written, and the second 0x83 marks the new start.
  EXPECT_EQ(TakeCommands(recorder),
            (std::vector<uint32_t>{0x83, 1, 2, 0x83, 3, 4, 5, 6, 7, 8}));
}

// The start goes to the first recorder and the six values to the second. Since the counter belongs
// to no single object, the second recorder takes them as clock values without having been started
// itself.
TEST_F(RecorderBench, ClockSequenceIsSharedByAllRecorders) {
  Recorder first = AttachRecorder(9400, L"K0010");
  Recorder second = AttachRecorder(9220, L"K0020");
  ASSERT_NE(first.device, nullptr);
  ASSERT_NE(second.device, nullptr);
  EXPECT_EQ(first.device->SetCommandMode(0, 214), ERR_NONE);
  for (uint32_t value = 1; value <= 5; ++value) {
    EXPECT_EQ(second.device->SetCommandMode(0, value), ERR_NONE);
  }
  // The status is read from the recorder that writes the sixth value, so the answer is queued
  // there and not on the one that got the start.
  Answer(second, 6, 0);
  EXPECT_EQ(second.device->SetCommandMode(0, 6), ERR_NONE);
  // The first recorder has written nothing but the start, and the second has the values without a
  // start.
  EXPECT_EQ(TakeCommands(first), std::vector<uint32_t>{0x83});
  EXPECT_EQ(TakeCommands(second), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 0);
}

// Selector 0 reaches both recorders with each call: the shared sequence advances once per
// call, so each recorder writes the whole sequence and reads its own status answer.
TEST_F(RecorderBench, ClockSequenceThroughSelectorZeroGoesWholeToEveryRecorder) {
  Recorder first = AttachRecorder(9400, L"K0010");
  Recorder second = AttachRecorder(9220, L"K0020");
  ASSERT_NE(first.device, nullptr);
  ASSERT_NE(second.device, nullptr);
  EXPECT_EQ(m_list->SetCommandMode(0, 0, 214), ERR_NONE);
  // If the counter moved once per recorder, two recorders would use up all six steps after value
  // 3, and value 4 would be treated as a mode and refused. Success up to 5 shows that one call
  // counts once.
  for (uint32_t value = 1; value <= 5; ++value) {
    EXPECT_EQ(m_list->SetCommandMode(0, 0, value), ERR_NONE) << value;
  }
  // The last call reads a status from each recorder, so both answers must be waiting before it is
  // made.
  Answer(first, 6, 0);
  Answer(second, 6, 0);
  EXPECT_EQ(m_list->SetCommandMode(0, 0, 6), ERR_NONE);
  const std::vector<uint32_t> whole = {0x83, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(TakeCommands(first), whole);
  EXPECT_EQ(TakeCommands(second), whole);
  EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 0);
}

TEST_F(RecorderBench, FailedClockWriteEndsTheSequence) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  EXPECT_EQ(recorder.device->SetCommandMode(0, 214), ERR_NONE);
  EXPECT_EQ(recorder.device->SetCommandMode(0, 1), ERR_NONE);
  kvxtest::ClearLogRecords();
  m_bus.FailNextWrite(recorder.command, ERROR_GEN_FAILURE);
  // Five values were still due. The failed write drops them all, so the counter goes from 5
  // straight to 0 and the caller has to start again with 214.
  EXPECT_EQ(recorder.device->SetCommandMode(0, 2), ERR_WRITE_REPORT);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "SendCClockCommand: WriteToDevice() failed"));
  EXPECT_EQ(KRTHidDevice::ClockSequenceRemaining(), 0);
  // The next call is a command again.
  Answer(recorder, 2, 0);
  // In a sequence that was still running, 212 would go out as 212. As a command it is written as
  // 2.
  EXPECT_EQ(recorder.device->SetCommandMode(0, 212), ERR_NONE);
  // The failed clock value 2 isn't in the record; the 2 at the end is the command of mode 212.
  EXPECT_EQ(TakeCommands(recorder), (std::vector<uint32_t>{0x83, 1, 2}));
}

// ---- LEDs and display states ---------------------------------------------------------------------

TEST_F(RecorderBench, LedModesSetTheirTwoBitsOfTheOutputValue) {
  // Modes 102 to 105 put 0 to 3 into bits 0 and 1, and modes 106 to 109 put 0 to 3 into bits 2 and
  // 3. So 105 gives 3, and 109 after it gives 3 + 12 = 15.
  Recorder recorder = AttachRecorder(9220);
  ASSERT_NE(recorder.device, nullptr);
  struct Case {
    uint32_t mode;
    uint32_t value;
  };
  // From 0: each LED keeps the other's bits; any other mode is 127.
  const Case cases[] = {
      {105, 3}, {109, 15}, {104, 14}, {106, 2}, {107, 6}, {102, 4}, {108, 8},
      {103, 9}, {255, 127}, {102, 124}, {106, 112}, {101, 127}, {110, 127},
  };
  // The rows build on each other and can't be reordered. After 9, mode 255 sets 127; 102 then
  // clears bits 0 and 1 to give 124, and 106 clears bits 2 and 3 to give 112.
  for (const Case& c : cases) {
    EXPECT_EQ(recorder.device->SetLedMode(c.mode), ERR_NONE) << c.mode;
    EXPECT_EQ(TakeOutputValues(recorder.buttons), std::vector<uint32_t>{c.value}) << c.mode;
  }
  // LED values travel on the button collection alone.
  EXPECT_TRUE(TakeCommands(recorder).empty());
}

// Each state works from 15, both LEDs at 3, and not from what the last state left. State 6 clears
// bits 2 and 3 and writes 3; state 7 then writes 12, where carrying on from 3 would have given 0.
// States 8 and 9 set one LED to 1, giving 7 and 13.
TEST_F(RecorderBench, DisplayStatesStartFromBothLedsOn) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  struct Case {
    uint32_t state;
    HidManagerError status;
    std::vector<uint32_t> written;
  };
  const Case cases[] = {
      {6, ERR_NONE, {3}},   {7, ERR_NONE, {12}},  {8, ERR_NONE, {7}},
      {9, ERR_NONE, {13}},  {10, ERR_NONE, {3, 0}}, {13, ERR_NOT_SUPPORTED, {}},
      {0, ERR_NONE, {127}}, {11, ERR_NONE, {127}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recorder.device->DisplayState(c.state), c.status) << c.state;
    // The writes are compared one by one: state 10 switches the LEDs off in two reports, 3 and
    // then 0, while state 13 sends none.
    EXPECT_EQ(TakeOutputValues(recorder.buttons), c.written) << c.state;
  }
  // The device list does not count "not supported" as a failure.
  EXPECT_EQ(m_list->DisplayState(0, 13), ERR_NONE);
}

TEST_F(RecorderBench, FailedLedWritesAreReported) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  m_bus.FailNextWrite(recorder.buttons.id, ERROR_GEN_FAILURE);
  EXPECT_EQ(recorder.device->SetLedMode(102), ERR_WRITE_REPORT);
  // Both LEDs of state 10: the failure of the first is not hidden by the second.
  m_bus.FailNextWrite(recorder.buttons.id, ERROR_GEN_FAILURE);
  EXPECT_EQ(recorder.device->DisplayState(10), ERR_WRITE_REPORT);
}

// ---- Collections and closing -------------------------------------------------------------------

TEST_F(RecorderBench, CommandCollectionIsTakenOnceAndClosedWithTheRecorder) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  EXPECT_EQ(m_bus.OpenHandleCount(recorder.command), 1);
  HIDP_CAPS caps = {};
  caps.NumberInputButtonCaps = 8;
  std::string path = m_bus.Path(recorder.command);
  // The recorder already has a command channel, so a second offer of the same path is refused. The
  // handle count staying at 1 shows that the refusal leaves no extra handle open.
  EXPECT_FALSE(recorder.device->AddChildInterface(path.c_str(), caps));
  EXPECT_EQ(m_bus.OpenHandleCount(recorder.command), 1);

  // Closing through the list has to release the handles of both collections, as the recorder owns
  // the command handle too.
  EXPECT_EQ(m_list->Close(0), ERR_NONE);
  EXPECT_EQ(m_bus.OpenHandleCount(recorder.command), 0);
  EXPECT_EQ(m_bus.OpenHandleCount(recorder.buttons.id), 0);
}

TEST_F(RecorderBench, OnlyACommandCollectionIsTaken) {
  // The collection is on the bus but is never offered to the device list, so each handle counted
  // below comes from this recorder.
  simbus::SimHidBus::DeviceId other = m_bus.AddDevice(RecorderCommandSpec(9400, L"K0003"));
  std::string path = m_bus.Path(other);
  KRT9400HidDevice recorder;
  HIDP_CAPS caps = {};
  // The values 7 and 9 sit on both sides of the accepted 8. The same path is taken further down
  // with 8, so the refusals come from the button caps and not from the path.
  for (USHORT buttonCaps : {0, 1, 7, 9, 16}) {
    caps.NumberInputButtonCaps = buttonCaps;
    EXPECT_FALSE(recorder.AddChildInterface(path.c_str(), caps)) << buttonCaps;
  }
  EXPECT_FALSE(recorder.HasCommandChannel());
  EXPECT_EQ(m_bus.OpenHandleCount(other), 0);
  caps.NumberInputButtonCaps = 8;
  // A null path is refused even with the right caps, and the refusal doesn't stop the valid offer
  // that follows.
  EXPECT_FALSE(recorder.AddChildInterface(nullptr, caps));
  EXPECT_TRUE(recorder.AddChildInterface(path.c_str(), caps));
  EXPECT_TRUE(recorder.HasCommandChannel());
}

TEST_F(RecorderBench, BarcodeReaderIsNotedInTheDeviceRecord) {
  Recorder recorder = AttachRecorder(9400);
  ASSERT_NE(recorder.device, nullptr);
  _KVXUSB_DeviceInfo info = {};
  kvxtest::ClearLogRecords();
  // Another value is accepted with TRUE but leaves no trace in the record, so the return value
  // doesn't tell whether something was noted.
  EXPECT_TRUE(recorder.device->AddDeviceInfo(5));
  ASSERT_EQ(recorder.device->GetDeviceInfo(&info), ERR_NONE);
  EXPECT_EQ(info.dwAdditionalInfo, 0u);
  EXPECT_TRUE(recorder.device->AddDeviceInfo(KVXUSB_ADDINFO_BARCODE_READER));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "AddDeviceInfo: KRT Barcode"));
  ASSERT_EQ(recorder.device->GetDeviceInfo(&info), ERR_NONE);
  EXPECT_EQ(info.dwAdditionalInfo, KVXUSB_ADDINFO_BARCODE_READER);
  EXPECT_EQ(info.dwDeviceType, KRTHidDevice::kRecorderType);
}

// ---- Buttons -------------------------------------------------------------------------------------

struct Step {
  // The full set of usages that are down in this report, not the change. A button is released by a
  // later step that leaves its bit out.
  uint32_t held;
  // The messages in the order they are sent; an empty list means that the report must send
  // nothing.
  Messages expected;
};

struct ButtonCase {
  // Also becomes the test's name, so two rows must still differ after their punctuation has been
  // replaced.
  const char* name;
  USHORT product;
  uint32_t directMode;
  std::vector<Step> steps;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

// The mask of one usage; masks are joined with | when several buttons are held.
uint32_t B(uint32_t usage) { return Usages({usage}); }

// Recorder table: 1:2, 2:14, 3:8, 4:10, 5:4, 6:6, 7:30, 8:12, 9:32, 10:34, 11:36, 12:38,
// 16:40.
const ButtonCase kButtons[] = {
    {"simple mapper for usages 1 to 12", 9220, 0,
     {{B(7), {30}}, {0, {31}}, {B(12), {38}}, {0, {39}}, {B(6), {6}}, {0, {7}}}},
    {"simple mapper ignores usages 13 to 16", 9220, 0,
     {{B(13) | B(14) | B(15) | B(16), {}}, {0, {}}}},
    {"9400 record sequence", 9400, 0, {{B(6), {3, 6, 2}}, {0, {7}}}},
    {"9400 record while playing", 9400, 0,
     {{B(5), {4}}, {B(5) | B(6), {5, 6, 4}}, {B(5), {7}}, {0, {5}}}},
    {"9400 button 16 sends only its press", 9400, 0, {{B(16), {40}}, {0, {}}}},
    {"9400 ignores usages 13 to 15", 9400, 0, {{B(13) | B(14) | B(15), {}}, {0, {}}}},
    {"9400 multiple changes swallow the first stop", 9400, 0, {{B(1) | B(7), {30}}}},
    {"9450 maps like the 9400", 9450, 0, {{B(6), {3, 6, 2}}, {B(6) | B(16), {40}}, {0, {7}}}},
    {"9401 US record sequence", 9401, 0, {{B(6), {5, 6, 7, 4, 5}}, {0, {6, 7}}}},
    {"9401 recorder messages are excluded from the release sequence", 9401, 0,
     {{B(6), {5, 6, 7, 4, 5}}, {0, {6, 7}}, {B(7), {30}}, {0, {31}}, {B(11), {36}}, {0, {37}}}},
    {"9401 button 16 sends only its press", 9401, 0, {{B(16), {40}}, {0, {}}}},
    {"9451 direct mode", 9451, 1, {{B(6), {28}}, {0, {29}}, {B(1), {24}}, {0, {25}}}},
    {"9451 return button", 9451, 0, {{B(5), {4}}, {B(5) | B(2), {14}}, {B(5), {15, 4}}}},
};

class RecorderButtons : public RecorderBench, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(RecorderButtons, GiveTheirMessages) {
  const ButtonCase& c = GetParam();
  // Only the button collection is attached, as button messages don't need the command channel.
  Attached recorder = Attach(RecorderButtonSpec(c.product, L"K0004"));
  ASSERT_TRUE(recorder.device);
  ASSERT_EQ(m_list->SetDirectMode(0, c.directMode), ERR_NONE);
  // The steps share one device, and its mapper answers to changes. In the 9450 row, 16 pressed
  // while 6 is held sends only 40, and releasing both sends only 7, because 6 was already down and
  // 16 has no release message.
  for (size_t i = 0; i < c.steps.size(); ++i) {
    EXPECT_EQ(Report(recorder, c.steps[i].held), c.steps[i].expected) << c.name << ", step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, RecorderButtons, ::testing::ValuesIn(kButtons),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so spaces and commas are replaced. The cast is needed
                             // because isalnum is undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(RecorderDirectMode, EveryModelKeepsIt) {
  KRTHidDevice plain;
  KRT9400HidDevice classic;
  // The casts give both pointers one type; without them the element type of the braced list can't
  // be deduced.
  for (UsbHidDevice* device : {static_cast<UsbHidDevice*>(&plain),
                               static_cast<UsbHidDevice*>(&classic)}) {
    // Starts at the opposite of the expected value, so a getter that writes nothing is caught.
    uint32_t on = 0;
    EXPECT_EQ(device->SetDirectMode(1), ERR_NONE);
    EXPECT_EQ(device->GetDirectMode(&on), ERR_NONE);
    EXPECT_EQ(on, 1u);
  }
}

// ---- Type names -------------------------------------------------------------------------------------

TEST_F(RecorderBench, TypeNamesFollowTheProduct) {
  // The class of the object is chosen apart from the product it opens, so the table can pair a
  // model with a product of another one.
  enum Model { Plain, M9400, M9400US, M9450, M9450US };
  struct Case {
    Model model;
    USHORT vendor;
    USHORT product;
    const char* typeName;
  };
  // The plain recorder goes by the product and falls back to KRT9220 for an unlisted product or
  // another vendor. The 9400 classes accept a few products and otherwise use their own name: 9401
  // opened by M9400 is still KRT9400_00. The 9450 classes keep their name in each pairing tried
  // here.
  const Case cases[] = {
      {Plain, kMaker, 9750, "HVT9750"},     {Plain, kMaker, 9850, "KRT9850_00"},
      {Plain, kMaker, 9851, "KRT9850_52"},  {Plain, kMaker, 9400, "KRT9400_00"},
      {Plain, kMaker, 9401, "KRT9400_52"},  {Plain, kMaker, 9450, "KRT9450_00"},
      {Plain, kMaker, 9451, "KRT9450_52"},  {Plain, kMaker, 9350, "KRT9350_00"},
      {Plain, kMaker, 9351, "KRT9350_52"},  {Plain, kMaker, 9360, "KRT9360_00"},
      {Plain, kMaker, 9361, "KRT9360_52"},  {Plain, kMaker, 9250, "KRT9250"},
      {Plain, kMaker, 955, "KRT0955"},      {Plain, kMaker, 5610, "KRT5610_00"},
      {Plain, kMaker, 5611, "KRT5610_52"},  {Plain, kMaker, 9220, "KRT9220"},
      {Plain, kMaker, 1234, "KRT9220"},     {Plain, 0x1234, 9750, "KRT9220"},
      {M9400, kMaker, 955, "KRT0955"},      {M9400, kMaker, 5610, "KRT5610_00"},
      {M9400, kMaker, 9400, "KRT9400_00"},  {M9400, kMaker, 9401, "KRT9400_00"},
      {M9400US, kMaker, 5611, "KRT5610_52"}, {M9400US, kMaker, 9401, "KRT9400_52"},
      {M9400US, kMaker, 5610, "KRT9400_52"}, {M9450, kMaker, 9450, "KRT9450_00"},
      {M9450, kMaker, 955, "KRT9450_00"},   {M9450US, kMaker, 9451, "KRT9450_52"},
      {M9450US, kMaker, 5611, "KRT9450_52"},
  };
  for (const Case& c : cases) {
    simbus::SimDeviceSpec spec = RecorderButtonSpec(c.product, L"K0005");
    // The spec helper takes no vendor, so it is replaced before the device goes on the bus.
    spec.vendorId = c.vendor;
    simbus::SimHidBus::DeviceId id = m_bus.AddDevice(spec);
    std::shared_ptr<KRTHidDevice> device;
    switch (c.model) {
      case Plain: device = std::make_shared<KRTHidDevice>(); break;
      case M9400: device = std::make_shared<KRT9400HidDevice>(); break;
      case M9400US: device = std::make_shared<KRT9400_52HidDevice>(); break;
      case M9450: device = std::make_shared<KRT9450HidDevice>(); break;
      case M9450US: device = std::make_shared<KRT9450_52HidDevice>(); break;
    }
    std::string path = m_bus.Path(id);
    // The object learns its vendor and product only from the opened path, so the name is asked for
    // after this call.
    ASSERT_TRUE(device->OpenHidDevice(path.c_str(), 0, FALSE));
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName) << c.product;
    device->CloseHidDevice();
  }
}

}  // namespace
}  // namespace familytest
