// The command channel over the simulated nine-byte microphone, byte for byte: identification at
// initialisation, reports that can't carry a frame, unsolicited reports read over (with and
// without the re-write of older firmware) and for how long, the busy answer, a late answer that
// must not spoil the next query, the command mutex held elsewhere (by another thread or
// process), timing out or left abandoned, the model change, the LED bytes and the code-page
// answer.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "SimBus/SimNineByteMicrophone.h"
#include "device/command/CommandInterface.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/ProcessStart.h"
#include "kvxusblb/testing/Watchdog.h"

using simbus::Bytes;
using simbus::SimMicrophoneSpec;
using simbus::SimStep;

namespace {

// A name of this test's own: no other test's exchanges wait on it.
constexpr const wchar_t* kTestMutexName = L"Local\\KvxCommandInterfaceTest";

// Firmware 1.17 is the default because from that minor on a query is written once; with 1.16 it is
// written again after each unsolicited report, which would change the expected lists of written
// reports.
SimMicrophoneSpec Spec(uint16_t model, uint8_t fwMajor = 1, uint16_t fwMinor = 17) {
  SimMicrophoneSpec spec;
  spec.model = model;
  spec.fwMajor = fwMajor;
  spec.fwMinor = fwMinor;
  return spec;
}

// A whole output report carrying `payload` (report id 0, zero-padded to `length`).
Bytes Report(const Bytes& payload, size_t length = 10) {
  // Byte 0 stays the report id, so the payload has to fit in `length` - 1 bytes: at most nine for
  // the default of 10. {0x99, 7} becomes 00 99 07 followed by seven zeros.
  Bytes report(length, 0);
  std::copy(payload.begin(), payload.end(), report.begin() + 1);
  return report;
}

class CommandInterfaceTest : public ::testing::Test {
 protected:
  // Keeps the simulated microphone in the fixture, then hands its device description to the
  // overload below. Tests that alter the description first, such as the report lengths, call that
  // overload themselves.
  void Plug(const SimMicrophoneSpec& spec, DWORD mutexWaitMs = CmdMutex::kWaitMs) {
    microphone = std::make_shared<simbus::SimNineByteMicrophone>(spec);
    Plug(simbus::MicrophoneDevice(microphone), mutexWaitMs);
  }
  // Only builds the channel; Initialize is left to the caller, so a test can also check that it
  // fails. The mutex name is set on each channel so that its exchanges contend only with holders
  // made in this file.
  void Plug(const simbus::SimDeviceSpec& device, DWORD mutexWaitMs = CmdMutex::kWaitMs) {
    id = bus.Plug(device);
    CommandInterface::MutexSettings mutex;
    mutex.name = kTestMutexName;
    mutex.waitMs = mutexWaitMs;
    channel = std::make_unique<CommandInterface>(mutex);
  }
  // Plugs and initialises, then forgets what initialisation wrote.
  void Start(const SimMicrophoneSpec& spec, DWORD mutexWaitMs = CmdMutex::kWaitMs) {
    Plug(spec, mutexWaitMs);
    // A failing ASSERT leaves only this helper, not the test that called it, so the lines after
    // Start still run and report their own failures.
    ASSERT_EQ(channel->Initialize(bus.Path(id).c_str(), 0), 1);
    bus.TakeWrittenReports(id);
  }
  // Takes the reports out of the bus, so each call returns just what was written since the one
  // before. Checks that follow each other in a test rely on this.
  std::vector<Bytes> Written() { return bus.TakeWrittenReports(id); }

  // Members are destroyed in reverse order: the channel goes first, then the installed HID system,
  // and the bus last. Moving `bus` below `installed` would leave the installed pointer referring
  // to a bus that is already gone.
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  std::shared_ptr<simbus::SimNineByteMicrophone> microphone;
  simbus::SimHidBus::DeviceId id{};
  std::unique_ptr<CommandInterface> channel;
};

// ---- Initialisation ----------------------------------------------------------------------------

TEST_F(CommandInterfaceTest, InitializeReadsModelSerialFirmwareAndVariant) {
  struct Case {
    uint16_t model;
    bool premium, touch, wireless, headset, ptl5000;
  };
  // Each row adds a trait to the premium ones before it, except the last: 5000 has touch and
  // wireless like 4000, but ptl5000 in place of headset. 3100 has none of them.
  const Case cases[] = {
      {3100, false, false, false, false, false}, {3500, true, false, false, false, false},
      {3700, true, true, false, false, false},   {4000, true, true, true, false, false},
      {6001, true, true, true, true, false},     {5000, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    SimMicrophoneSpec spec = Spec(c.model, 1, 90);
    // Eight characters fill the serial answer completely: one byte of the nine is the command code
    // 0x86, which leaves eight for the text and no room for a terminating zero.
    spec.serial = "AB123456";
    Plug(spec);
    ASSERT_EQ(channel->Initialize(bus.Path(id).c_str(), 0), 1);
    EXPECT_EQ(channel->GetZMRNumber(), c.model);
    EXPECT_STREQ(channel->GetSerialNumber(), "AB123456");
    EXPECT_EQ(channel->GetFirmwareVersion().major, 1);
    EXPECT_EQ(channel->GetFirmwareVersion().minor, 90);
    const kvxusb::DeviceIdentity& identity = channel->GetIdentity();
    EXPECT_EQ(identity.premium, c.premium);
    EXPECT_EQ(identity.premiumTouch, c.touch);
    EXPECT_EQ(identity.premiumWireless, c.wireless);
    EXPECT_EQ(identity.headset, c.headset);
    EXPECT_EQ(identity.ptl5000, c.ptl5000);
    EXPECT_EQ(bus.OpenHandleCount(id), 0) << "the channel is closed after initialisation";
    // The channel is destroyed before its device is unplugged, and the next round plugs a new one
    // under a new id. Without the reset the old channel would live on until Plug replaces it.
    channel.reset();
    bus.Unplug(id);
  }
}

TEST_F(CommandInterfaceTest, ReportsThatCantCarryAFrameFailInitialize) {
  struct Case {
    USHORT input, output;
  };
  // The lengths include the report id, so a nine-byte frame needs 10. With 9 in either direction
  // one byte of the frame is lost, and one short direction is enough to make Initialize return 0.
  for (const Case c : {Case{9, 9}, Case{9, 10}, Case{10, 9}}) {
    SCOPED_TRACE(testing::Message() << c.input << "/" << c.output);
    microphone = std::make_shared<simbus::SimNineByteMicrophone>(Spec(3100));
    simbus::SimDeviceSpec device = simbus::MicrophoneDevice(microphone);
    device.caps.inputReportByteLength = c.input;
    device.caps.outputReportByteLength = c.output;
    Plug(device);
    EXPECT_EQ(channel->Initialize(bus.Path(id).c_str(), 0), 0);
    EXPECT_TRUE(Written().empty());
    // The refusal outlasts Initialize: a later command gives ERR_FAILURE and still writes nothing,
    // so the device never sees a cut frame.
    EXPECT_EQ(channel->IdentifyDevice(), ERR_FAILURE) << "no exchange later either";
    EXPECT_TRUE(Written().empty());
    channel.reset();
    EXPECT_EQ(bus.OpenHandleCount(id), 0);
    bus.Unplug(id);
  }
}

TEST_F(CommandInterfaceTest, LongReportsCarryTheFrameAndTheirWholeAnswer) {
  SimMicrophoneSpec spec = Spec(3100);
  // 65 bytes are the report id and 64 of data. The frame takes the first nine data bytes and the
  // rest of the written report is zero, which is why the expected report is padded to 65.
  spec.reportLength = 65;
  Start(spec);
  EXPECT_EQ(channel->GetZMRNumber(), 3100u);
  uint8_t block[9] = {0x87};
  ASSERT_EQ(channel->TransferSettings(block, sizeof(block)), ERR_NONE);
  // The model number is in the last two bytes, high byte first: 0x0C * 256 + 0x1C = 3072 + 28 =
  // 3100.
  EXPECT_EQ(Bytes(block, block + 9), (Bytes{0x87, 0, 0, 0, 0, 0, 0, 0x0C, 0x1C}));
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x87}, 65)}));
}

// ---- Answers -----------------------------------------------------------------------------------

TEST_F(CommandInterfaceTest, UnsolicitedReportsAreReadOverAndOldFirmwareIsAskedAgain) {
  struct Case {
    uint16_t fwMinor;
    size_t queriesWritten;
  };
  // Both rows read two button reports before the answer. Minor 16 writes the query once and then
  // again after each button report, 1 + 2 = 3; minor 17 writes it once and just reads on.
  for (const Case c : {Case{16, 3}, Case{17, 1}}) {
    SCOPED_TRACE(c.fwMinor);
    Start(Spec(3100, 1, c.fwMinor));
    const Bytes button = Report({0x85, 0, 4});
    // The three steps are sent for one matching write only, as the final 1 says. The queries that
    // 1.16 writes again therefore don't set off the button reports a second time.
    bus.OnOutputReport(id, simbus::MatchPrefix(Report({0x88})),
                       {{0, button}, {0, button}, {0, Report({0x88, 1, 0, 2, 0, 3, 4})}}, 1);
    KVXUSB_DeviceStatus status{};
    EXPECT_EQ(channel->GetDeviceStatus(status), ERR_NONE);
    EXPECT_EQ(Written(), std::vector<Bytes>(c.queriesWritten, Report({0x88})));
    channel.reset();
    bus.Unplug(id);
  }
}

TEST_F(CommandInterfaceTest, UnsolicitedReportsForTwoSecondsFailAndBusyIsItsOwnStatus) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "UnsolicitedReportsForTwoSeconds");
  Start(Spec(3100));
  // Thirty reports 100 ms apart keep the device talking for 3 s, longer than the 2000 ms limit. A
  // wait that started over with each report would run to the end of them and break the upper bound
  // below.
  std::vector<SimStep> buttons(30, SimStep{100, Report({0x80, 0, 1})});
  bus.OnOutputReport(id, simbus::MatchPrefix(Report({0x87})), buttons, 1);
  uint8_t block[9] = {0x87};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->TransferSettings(block, sizeof(block)), ERR_READ_REPORT);
  // Given up once the 2000 ms are over, not when the device falls silent after 3 s.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(2800));
  // Firmware 1.17 is not asked again, so the whole two seconds of unsolicited reports cost a
  // single write.
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x87})}));

  bus.ClearAnswers(id);
  // A first byte of 19 in place of the command code is the busy answer. It has to come back as
  // ERR_DEVICE_BUSY, so that callers can tell it from the ERR_READ_REPORT of a missing answer.
  bus.OnOutputReport(id, simbus::MatchPrefix(Report({0x87})), {{0, Report({19})}}, 1);
  EXPECT_EQ(channel->TransferSettings(block, sizeof(block)), ERR_DEVICE_BUSY);
}

TEST_F(CommandInterfaceTest, ALateAnswerDoesNotSpoilTheNextQuery) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "ALateAnswerDoesNotSpoilTheNextQuery");
  Start(Spec(3100));
  // The first answer comes after the read gave up and sent the query again; the device answers
  // the re-sent query at once and the late one trails behind it.
  bus.OnOutputReport(id, simbus::MatchPrefix(Report({0x86})),
                     {{1300, Report({0x86, 'L', 'A', 'T', 'E', 'L', 'A', 'T', 'E'})}}, 1);
  uint8_t serial[9] = {0x86};
  EXPECT_EQ(channel->TransferSettings(serial, sizeof(serial)), ERR_NONE);
  // Gives the 1300 ms answer time to arrive before the next query. It then lies waiting ahead of
  // the model answer, which is the situation under test.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  uint8_t model[9] = {0x87};
  EXPECT_EQ(channel->TransferSettings(model, sizeof(model)), ERR_NONE);
  // The block must hold the 0x87 answer with 0x0C1C = 3100. Taking the first report in line would
  // have returned the late serial frame with code 0x86 instead.
  EXPECT_EQ(Bytes(model, model + 9), (Bytes{0x87, 0, 0, 0, 0, 0, 0, 0x0C, 0x1C}));
  EXPECT_EQ(Written(),
            (std::vector<Bytes>{Report({0x86}), Report({0x86}), Report({0x87})}));
}

// ---- The command mutex -------------------------------------------------------------------------

TEST_F(CommandInterfaceTest, AnExchangeWaitsForTheMutexAndGivesBusyWhenItTimesOut) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "ExchangeWaitsForTheMutex");
  // The wait is cut to 100 ms so that the timeout comes quickly while the holder keeps the mutex
  // until it is told to let go.
  Start(Spec(3100), 100);
  HANDLE held = nullptr;
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE acquired = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The holder has to be another thread: a Windows mutex can be taken again by the thread that
  // owns it, so holding it here would not block the exchange at all.
  std::thread holder([&] {
    ScopedHandle2 handle;
    CmdMutex mutex(&handle, kTestMutexName);
    // Stored before the event is set and read after the wait for that event, so the two threads
    // never touch the variable at the same time.
    held = handle.Get();
    ::SetEvent(acquired);
    ::WaitForSingleObject(release, INFINITE);
  });
  ::WaitForSingleObject(acquired, 5000);
  ASSERT_NE(held, nullptr);
  // A mutex timeout gives the same status as a busy device, but nothing is written: the exchange
  // ends before it reaches the microphone.
  EXPECT_EQ(channel->SetTest(7), ERR_DEVICE_BUSY);
  EXPECT_TRUE(Written().empty());
  CommandInterface::MutexSettings shortWait;
  shortWait.name = kTestMutexName;
  shortWait.waitMs = 100;
  // A second channel shows that Initialize also goes through the mutex: its identification queries
  // time out, it returns 0 and no report is written.
  CommandInterface late(shortWait);
  EXPECT_EQ(late.Initialize(bus.Path(id).c_str(), 0), 0) << "identification times out too";
  EXPECT_TRUE(Written().empty());
  ::SetEvent(release);
  // The release event must be set before this join, since the holder waits for it without a limit.
  // After the join its CmdMutex is destroyed, and the same command that was busy above goes
  // through.
  holder.join();
  EXPECT_EQ(channel->SetTest(7), ERR_NONE);
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x99, 7})}));
  ::CloseHandle(release);
  ::CloseHandle(acquired);
}

TEST_F(CommandInterfaceTest, AMutexLeftByAHolderThatEndedIsTakenOver) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "MutexLeftByAHolderThatEnded");
  // The channel must exist before the holder thread runs: it keeps a handle to the mutex open, so
  // the object and its abandoned state survive the holder closing its own handle.
  Start(Spec(3100), 1000);
  std::thread holder([] {
    // Takes the mutex and ends without releasing it: the system marks it abandoned.
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kTestMutexName);
    ::WaitForSingleObject(mutex, 5000);
    ::CloseHandle(mutex);  // the ownership stays with the thread until it ends
  });
  holder.join();
  // The wait for an abandoned mutex still gives ownership to the waiter, so the exchange has to go
  // on as after an ordinary wait and not treat that result as a failure.
  EXPECT_EQ(channel->IdentifyDevice(), ERR_NONE);
  EXPECT_EQ(channel->IdentifyDevice(), ERR_NONE) << "released after the abandoned hold";
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x15}), Report({0x15})}));
}

TEST_F(CommandInterfaceTest, AMutexThatCantBeHadMakesNoExchange) {
  // Stands in for a mutex that can't be created; the table's other two calls stay the real ones.
  // The second table creates a real mutex but lets each wait fail, so the two ways of not getting
  // it are tested apart.
  static const CmdMutexCalls noMutex = {
      [](SECURITY_ATTRIBUTES*, const wchar_t*, DWORD) -> HANDLE { return nullptr; },
      CmdMutexCalls::Win32().wait, CmdMutexCalls::Win32().release};
  static const CmdMutexCalls noWait = {
      CmdMutexCalls::Win32().createMutex,
      [](HANDLE, DWORD) -> DWORD { return WAIT_FAILED; }, CmdMutexCalls::Win32().release};
  // Plugged without the fixture's helper because each round builds its own channel with replaced
  // calls. `id` still has to be set, as Written() reads from it.
  id = bus.Plug(simbus::MicrophoneDevice(
      std::make_shared<simbus::SimNineByteMicrophone>(Spec(3100))));
  for (const CmdMutexCalls* calls : {&noMutex, &noWait}) {
    CommandInterface::MutexSettings mutex;
    mutex.name = kTestMutexName;
    mutex.calls = calls;
    CommandInterface failing(mutex);
    EXPECT_EQ(failing.Initialize(bus.Path(id).c_str(), 0), 0);
    // Whether the mutex can't be created or can't be waited for, a command reports
    // ERR_DEVICE_BUSY, the same as for a timeout, and never runs unprotected.
    EXPECT_EQ(failing.IdentifyDevice(), ERR_DEVICE_BUSY);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(bus.OpenHandleCount(id), 0) << "the path is not even opened";
  }
}

TEST_F(CommandInterfaceTest, AnExchangeRunsOnceTheOtherHolderReleases) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "ExchangeRunsOnceReleased");
  Start(Spec(3100));
  HANDLE acquired = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    ScopedHandle2 handle;
    CmdMutex mutex(&handle, kTestMutexName);
    ::SetEvent(acquired);
    // Runs while the mutex is held; the hold ends when the lambda returns and `mutex` is
    // destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  ::WaitForSingleObject(acquired, 5000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->IdentifyDevice(), ERR_NONE);
  // The hold lasts 300 ms from about the moment `acquired` is set, while the clock starts a little
  // later. The bound of 200 ms leaves room for that delay and still proves that the exchange
  // waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  holder.join();
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x15})}));
  ::CloseHandle(acquired);
}

// ---- The command mutex held by another process -------------------------------------------------

// The other process of the test below: it takes the test's mutex, says so through the ready
// event and holds it for the time the environment gives ("MS" or "MS abandon": then it ends
// still holding it, and the system marks the mutex abandoned).
constexpr wchar_t kHolderVariable[] = L"KVX_COMMAND_INTERFACE_TEST_HOLDER";
// A named event, because the two processes share no handles to it: the parent creates it and the
// holder opens it by this name.
constexpr wchar_t kHolderReady[] = L"Local\\KvxCommandInterfaceTestHolderReady";

// In an ordinary run the variable is not set and this test skips itself. It does its work only
// when StartHolderProcess runs the program again with the variable set and a filter that picks
// this test alone.
TEST(CommandMutexHolderProcess, HoldsTheMutex) {
  wchar_t value[64] = {};
  if (::GetEnvironmentVariableW(kHolderVariable, value, 64) == 0) {
    GTEST_SKIP() << "the other process of the test of a mutex held elsewhere";
  }
  // wcstoul stops at the first character that isn't a digit, so "0 abandon" gives 0 and "2500"
  // gives 2500; the word is looked for separately.
  const DWORD holdMs = std::wcstoul(value, nullptr, 10);
  const bool abandon = std::wcsstr(value, L"abandon") != nullptr;
  ScopedHandle2 handle;
  CmdMutex mutex(&handle, kTestMutexName, 5000);
  // Checked before the ready event is set, so the parent can't take a holder without the mutex for
  // a ready one.
  ASSERT_TRUE(mutex.IsHeld());
  ScopedHandle2 ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kHolderReady));
  ASSERT_TRUE(ready.IsValid());
  ::SetEvent(ready.Get());
  ::Sleep(holdMs);
  // ExitProcess runs no destructors of this function, so `mutex` is not released and the system
  // marks it abandoned. The code 0 satisfies the parent's check of the exit code; without
  // `abandon` the test returns and releases normally.
  if (abandon) ::ExitProcess(0);
}

// Starts this program again as the holder (standard handles on NUL, never on a pipe) and waits
// until it holds the mutex.
ScopedHandle2 StartHolderProcess(const std::wstring& holding) {
  // Created before the process starts, since the holder only opens the event and fails if it
  // doesn't exist. It is a manual-reset event and stays set even if the holder ends before the
  // parent looks.
  ScopedHandle2 ready(::CreateEventW(nullptr, TRUE, FALSE, kHolderReady));
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The third member makes the NUL handle inheritable; without it the handle value in STARTUPINFOW
  // would mean nothing in the new process.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  ScopedHandle2 nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.Get();
  // Kept in a std::wstring because CreateProcessW may write into the command line it is given. The
  // path is quoted so that spaces in it don't split it.
  std::wstring commandLine =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=CommandMutexHolderProcess.HoldsTheMutex";
  ::SetEnvironmentVariableW(kHolderVariable, holding.c_str());
  // The variable is set just before the start and removed right after it. The child gets its copy
  // of the environment when it is created, while this process must not keep it, or its own
  // HoldsTheMutex test would run as a holder.
  PROCESS_INFORMATION process{};
  const BOOL started = kvxtest::StartTestProcess(nullptr, &commandLine[0], TRUE, 0, nullptr,
                                                 nullptr, &startup, &process);
  ::SetEnvironmentVariableW(kHolderVariable, nullptr);
  if (!started) return ScopedHandle2();
  ScopedHandle2 thread(process.hThread);
  ScopedHandle2 holder(process.hProcess);
  // The order counts: with both handles signalled the wait returns the lowest index. A holder that
  // set the event and has already ended, as with "0 abandon", is still ready; one that ended
  // without setting it gives index 1 and an invalid handle is returned.
  HANDLE waits[2] = {ready.Get(), holder.Get()};
  if (::WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0) return ScopedHandle2();
  return holder;
}

// Whether a holder that comes after gets the mutex at once, as an ordinary (not abandoned) one.
bool ANewHolderGetsTheMutex() {
  bool ordinary = false;
  // Uses a thread of its own because the calling thread could take a mutex it still owns again.
  // Only a mutex that was really released goes to another thread, and WasAbandoned tells a proper
  // release from an owner that ended.
  std::thread next([&] {
    ScopedHandle2 handle;
    CmdMutex mutex(&handle, kTestMutexName, 1000);
    ordinary = mutex.IsHeld() && !mutex.WasAbandoned();
  });
  next.join();
  return ordinary;
}

TEST_F(CommandInterfaceTest, AMutexHeldByAnotherProcessIsWaitedForTimedOutOrTakenOver) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(120), "MutexHeldByAnotherProcess");
  struct Case {
    const char* name;
    const wchar_t* holding;
    DWORD waitMs;
    HidManagerError status;
    bool written;
    bool abandoned;
    std::chrono::milliseconds least, most;
  };
  using std::chrono::milliseconds;
  // The bounds tell the outcomes apart. A hold of 1000 ms must delay the exchange by at least 700
  // ms; against 2500 ms a wait of 300 ms must give up before 2000 ms, while the mutex is still
  // held; an abandoned mutex needs no minimum.
  const Case cases[] = {
      {"released while the exchange waits", L"1000", CmdMutex::kWaitMs, ERR_NONE, true, false,
       milliseconds(700), milliseconds(15000)},
      {"held past the shortened wait", L"2500", 300, ERR_DEVICE_BUSY, false, false,
       milliseconds(250), milliseconds(2000)},
      {"its holder ended holding it", L"0 abandon", CmdMutex::kWaitMs, ERR_NONE, true, true,
       milliseconds(0), milliseconds(15000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(Spec(3100), c.waitMs);  // the channel keeps the mutex open from here on
    ScopedHandle2 holder = StartHolderProcess(c.holding);
    ASSERT_TRUE(holder.IsValid());
    // Emptied after the holder is ready, so that a record with "abandoned" can only come from the
    // steps that follow, not from an earlier case.
    kvxtest::ClearLogRecords();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel->IdentifyDevice(), c.status);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.least);
    EXPECT_LT(took, c.most);
    EXPECT_EQ(Written(), c.written ? std::vector<Bytes>{Report({0x15})} : std::vector<Bytes>{});
    EXPECT_EQ(kvxtest::LogContains("", "abandoned"), c.abandoned);
    // Waits for the holder to end: in the timeout case it still has the mutex at this point. It
    // also closes the holder's handle to the ready event, so the next case creates a fresh, unset
    // one.
    ASSERT_EQ(::WaitForSingleObject(holder.Get(), 30000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess, which leaves it alone, doesn't pass for
    // success.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(holder.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
    // Also checks the channel after a takeover: had it kept the mutex, this thread would time out,
    // and a state still marked abandoned would show as well.
    EXPECT_TRUE(ANewHolderGetsTheMutex());
    EXPECT_EQ(channel->IdentifyDevice(), ERR_NONE);
    EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x15})}));
    channel.reset();
    bus.Unplug(id);
  }
}

// ---- Commands ----------------------------------------------------------------------------------

TEST_F(CommandInterfaceTest, ModelChangeIsRefusedOffTheTableOnPremiumDevices) {
  Start(Spec(3500));
  // 5000 is not a model that a premium device such as 3500 may be changed to; the refusal comes
  // before the first report.
  EXPECT_EQ(channel->SetZMRNumber(5000), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(channel->SetZMRNumber(3700), ERR_NONE);
  EXPECT_EQ(channel->GetZMRNumber(), 3700u);
  // The 0x07 command carries 0x0C80 = 3200, not the chosen model. The chosen 0x0E74 = 3700 goes
  // into the 0x0B record, followed by 0x0DAC = 3500. That record is read with 0x8B first, because
  // it is written back whole and some of its bytes have to be kept.
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x07, 0, 0, 0, 0, 0, 0, 0x0C, 0x80}),
                                           Report({0x8B}),
                                           Report({0x0B, 0, 0, 0, 0x0E, 0x74, 0x0D, 0xAC, 0})}));
}

TEST_F(CommandInterfaceTest, ModelNumberGoesStraightToANonPremiumDevice) {
  Start(Spec(3100));
  // The same 5000 that a premium device refuses is taken here: no table, no 0x8B record, just the
  // number itself in the 0x07 command, 0x1388 = 5000.
  EXPECT_EQ(channel->SetZMRNumber(5000), ERR_NONE);
  EXPECT_EQ(channel->GetZMRNumber(), 5000u);
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x07, 0, 0, 0, 0, 0, 0, 0x13, 0x88})}));
}

TEST_F(CommandInterfaceTest, LedStatesLandInTheirBitsAndOutOfRangeStatesWriteNothing) {
  Start(Spec(3100));
  struct Case {
    uint32_t led, offset, state;
    std::vector<Bytes> written;
  };
  // The order of the rows matters, as the channel keeps the LED bytes between calls. Row one puts
  // state 2 into the top two bits (2 << 6 = 0x80), row two adds 3 at the bottom for 0x83, and the
  // fifth row still sends that 0x83. State 101 clears everything.
  const Case cases[] = {
      {1, 1, 2, {Report({0x02, 0, 0, 0, 0, 0, 0x80, 0, 0})}},
      {2, 0, 3, {Report({0x02, 0, 0, 0, 0, 0, 0x83, 0, 0})}},
      {2, 0, 4, {}},
      {3, 0, 100, {}},
      {4, 0, 1, {Report({0x02, 0, 0, 0, 0, 0, 0x83, 0, 0x40})}},
      {1, 0, 101, {Report({0x02})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.led << "/" << c.offset << "/" << c.state);
    // Out-of-range states also return ERR_NONE, so the written reports are the only sign that
    // nothing was sent.
    EXPECT_EQ(channel->SetLED(c.led, c.offset, c.state), ERR_NONE);
    EXPECT_EQ(Written(), c.written);
  }
}

TEST_F(CommandInterfaceTest, CodepageIsAnsweredWithItsOwnCode) {
  Start(Spec(3100));
  ASSERT_EQ(channel->WriteCodepage(5, 6, 7), ERR_NONE);
  // `a` selects the entry and is sent in the request after 0xFF. `b` and `c` start at zero, so the
  // 6 and 7 checked below must have come from the device.
  uint8_t a = 5, b = 0, c = 0;
  EXPECT_EQ(channel->ReadCodepage(a, b, c), ERR_NONE);
  EXPECT_EQ(Bytes({a, b, c}), (Bytes{5, 6, 7}));
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x04, 0, 0, 0, 0, 0, 5, 6, 7}),
                                           Report({0x04, 0, 0, 0, 0, 0, 0xFF, 5, 0})}));
  // The echo of the request is not the answer.
  bus.OnOutputReport(id, simbus::MatchPrefix({0x00, 0x04}),
                     {{0, Report({0x04, 0, 0, 0, 0, 0, 5, 6, 7})}}, 1);
  // The scripted report holds the right values 5, 6, 7, but its first byte is 0x04, the code of
  // the request. It is refused for the code alone.
  EXPECT_EQ(channel->ReadCodepage(a, b, c), ERR_READ_REPORT);
}

TEST_F(CommandInterfaceTest, ThirdGenerationRecordIsValidatedFirstThenWrittenAndReadBack) {
  Start(Spec(3500, 3, 80));  // premium; firmware 3.80 has the 0xA4 byte
  KVXUSB_DeviceConfiguration record{};
  // The other field set here is valid, so the error can only come from the sensitivity. The empty
  // list shows that no part of the record is sent when one field is refused.
  record.dwTrackballSensitivity = 3;  // not a sensitivity the device takes
  record.dwModelInfoByte8 = 5;
  EXPECT_EQ(channel->SetDeviceConfigurationTL3(record), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Written().empty());

  record.dwTrackballSensitivity = 2;
  record.dwFlagBit0 = 1;
  record.dwConfigA4Byte8 = 7;
  record.wConfigByte6 = 9;
  ASSERT_EQ(channel->SetDeviceConfigurationTL3(record), ERR_NONE);
  // The 0x0B record is read before it is written, so 0x0DAC = 3500 is sent back unchanged and only
  // its last byte becomes 5. In the 0x03 command the last three bytes are wConfigByte6, the
  // sensitivity and the flags: 9, 2, 1.
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x8B}),
                                           Report({0x0B, 0, 0, 0, 0, 0, 0x0D, 0xAC, 5}),
                                           Report({0x24, 0, 0, 0, 0, 0, 0, 0, 7}),
                                           Report({0x03, 0, 0, 0, 0, 0, 9, 2, 1})}));

  KVXUSB_DeviceConfiguration read{};
  ASSERT_EQ(channel->GetDeviceConfigurationTL3(read), ERR_NONE);
  // Three queries fill one record, each being the code of the write with 0x80 added: 0x03 and
  // 0x83, 0x24 and 0xA4, 0x0B and 0x8B.
  EXPECT_EQ(Written(), (std::vector<Bytes>{Report({0x83}), Report({0xA4}), Report({0x8B})}));
  EXPECT_EQ(read.dwTrackballSensitivity, 2u);
  EXPECT_EQ(read.dwFlagBit0, 1u);
  EXPECT_EQ(read.wConfigByte6, 9u);
  EXPECT_EQ(read.dwConfigA4Byte8, 7u);
  EXPECT_EQ(read.dwModelInfoByte8, 5u);
}

}  // namespace
