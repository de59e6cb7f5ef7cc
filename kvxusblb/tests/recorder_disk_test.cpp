// The recorder seen as a disk, on its own over simulated disks: identity, the device record, the
// drive search at open, the drive thread and the announcement at registration.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CommonLib/LastErrorLog.h"
#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "drives/CorvaneDiskDevice.h"
#include "manager/DeviceNotificationHandler.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"
#include "drives/RecorderDriveSearch.h"

namespace {

using simbus::SimDiskSpec;
using simbus::SimHidBus;

// A hidden window of the test thread that keeps the library's private messages it receives.
class MessageWindow {
 public:
  // A second window registers the same class name again. That call fails because the class exists,
  // which does no harm: the first registration serves all windows of the process, so the result is
  // not checked.
  MessageWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &MessageWindow::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KvxRecorderDiskTestWindow";
    RegisterClassW(&windowClass);
    m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    // Set only after creation, so messages sent while the window is being created find a null
    // pointer and go to the default procedure.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // Windows lets only the creating thread destroy a window, so the object has to end on the thread
  // that built it.
  ~MessageWindow() { DestroyWindow(m_window); }
  HWND Handle() const { return m_window; }

  // Pumps the thread's messages until `message` arrived (true) or the time is up.
  bool WaitFor(UINT message, DWORD timeoutMs, WPARAM* wParam = nullptr) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
      // Takes the oldest match and leaves other messages for later calls, so a message pumped
      // during one wait can satisfy another.
      for (size_t i = 0; i < m_received.size(); ++i) {
        if (m_received[i].first == message) {
          if (wParam != nullptr) *wParam = m_received[i].second;
          // Removing the entry makes one message answer one wait; otherwise a later check that
          // nothing arrives would find the old message again.
          m_received.erase(m_received.begin() + static_cast<long>(i));
          return true;
        }
      }
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (GetTickCount64() >= end) return false;
      // Sleeps until input comes or 20 ms have passed, so the deadline is still checked on a quiet
      // queue.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }

 private:
  // Runs on the window's own thread while WaitFor pumps, so the list needs no lock even though
  // drive threads cause some of the messages.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr &&
        (message == WM_APPEVENT_REGISTERDEVICE || message == WM_APPEVENT_REENUMERATE_DEVICES)) {
      self->m_received.emplace_back(message, wParam);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND m_window = nullptr;
  // Message number and wParam in the order they were dispatched; the registration test reads a
  // device handle from the wParam.
  std::vector<std::pair<UINT, WPARAM>> m_received;
};

// The device messages the devices send. It lives as long as the process: a drive thread may
// still report after its test.
using Sent = kvxtest::DeviceMessage;
kvxtest::DeviceCallbackRecorder g_sent;

// Taking also empties the recorder, so each call returns what was sent since the one before.
std::vector<Sent> TakeSent() { return g_sent.Take(); }

// Runs the device class without a manager. Each test starts with an empty log and no recorded
// messages, and the drive thread is sped up so that its give-up paths end within seconds.
class RecorderDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvxtest::ClearLogRecords();
    TakeSent();
    CorvaneDiskDevice::DriveThreadTiming fast;
    // 20 tries with pauses of 50 ms give a missing drive letter about 1 second to appear.
    fast.lookupTries = 20;
    fast.lookupPauseMs = 50;
    fast.probePauseMs = 50;
    // A drive that has its letter but does not answer is given up after about 1.5 seconds, with a
    // probe every 50 ms in between.
    fast.accessibleWaitMs = 1500;
    CorvaneDiskDevice::SetDriveThreadTiming(fast);
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the thread has ended before the window it
    // reports to and the bus it reads disappear.
    EXPECT_TRUE(RecorderDriveSearch::Instance().Stop(nullptr, 5000));
    // The timing is static and would otherwise carry over into later tests; a default-built value
    // brings back the normal pacing.
    CorvaneDiskDevice::SetDriveThreadTiming(CorvaneDiskDevice::DriveThreadTiming{});
  }

  // Tests that add a second disk pass another serial, which keeps the two recorders distinct.
  static SimDiskSpec Orvello(char letter, const std::string& serial = "ORV1") {
    SimDiskSpec spec;
    spec.driveLetter = letter;
    spec.serial = serial;
    return spec;
  }

  // Hands back the device even when opening failed, with the result in opened, so a test can look
  // at the refused object, close it or drop it.
  std::shared_ptr<CorvaneDiskDevice> Open(SimHidBus::DeviceId disk, BOOL* opened,
                                          int revision = 2) {
    auto device = std::make_shared<CorvaneDiskDevice>(window.Handle(), revision);
    *opened = device->OpenHidDevice(bus.Path(disk).c_str(), bus.DevInst(disk), FALSE);
    return device;
  }

  // Starts the device as a list does, with the test's callback.
  static void Start(CorvaneDiskDevice& device) {
    ASSERT_TRUE(device.StartUp(g_sent.CallbackValue(),
                               std::make_shared<CriticalSection>(), 0));
  }

  // The order of these members matters: the bus is built first and destroyed last, because the
  // installed system points to it, and the window goes before both.
  SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  MessageWindow window;
};

TEST_F(RecorderDiskTest, RevisionChoosesModelAndTypeName) {
  struct Case {
    int revision;
    uint16_t model;
    const char* typeName;
  };
  // The cases sit on both sides of the boundary: 0 and 1 give model 1100, 2 and above give 2100.
  for (const Case& c : {Case{0, 1100, "Orvello"}, Case{1, 1100, "Orvello"},
                        Case{2, 2100, "Orvello2"}, Case{5, 2100, "Orvello2"}}) {
    SimHidBus::DeviceId disk = bus.AddDisk(Orvello('R', "REV" + std::to_string(c.revision)));
    BOOL opened = FALSE;
    auto device = Open(disk, &opened, c.revision);
    ASSERT_TRUE(opened) << c.revision;
    uint16_t model = 0;
    EXPECT_EQ(device->GetZMRNumber(&model), ERR_NONE);
    EXPECT_EQ(model, c.model) << c.revision;
    // For model 1100, which is 0x044C, this is 0x044C0911.
    EXPECT_EQ(device->GetDeviceId(), (static_cast<uint32_t>(c.model) << 16) | 0x0911u);
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName) << c.revision;
    EXPECT_EQ(device->GetDeviceType(), 7u);
    // Each round closes and drops its device, because a second one is refused while the first is
    // still served.
    device->CloseHidDevice();
    device.reset();
    bus.Unplug(disk);
  }
  EXPECT_EQ(CorvaneDiskDevice::AliveCount(), 0);
}

TEST_F(RecorderDiskTest, ADriveReadyAtOnceOpensTheDeviceWithItsRecord) {
  SimHidBus::DeviceId disk = bus.AddDisk(Orvello('R'));
  BOOL opened = FALSE;
  auto device = Open(disk, &opened, 2);
  ASSERT_TRUE(opened);
  device->SetInstanceId(257);
  EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
  EXPECT_TRUE(kvxtest::LogContains("INFO", "Corvane Orvello drive letter R:\\ found"));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "Corvane Orvello drive R:\\ accessible without thread"));

  _KVXUSB_DeviceInfo info;
  // Filling the record with 0xAB shows that the zeros and empty texts expected below are written
  // by the call and were not there before.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
  EXPECT_EQ(info.dwDeviceType, 7u);
  EXPECT_EQ(info.dwDevId, (2100u << 16) | 0x0911u);
  // The instance number is the one set above; the device does not choose it itself.
  EXPECT_EQ(info.dwDevInstance, 257u);
  EXPECT_EQ(info.VendorID, 0x0911);
  // The record keeps product id 1100 for revision 2 as well; model 2100 appears only in the device
  // id and in the description below.
  EXPECT_EQ(info.ProductID, 1100);
  EXPECT_EQ(info.VersionNumber, 0);
  EXPECT_STREQ(info.DevicePath, bus.Path(disk).c_str());
  EXPECT_STREQ(info.DeviceTypeName, "Orvello2");
  EXPECT_STREQ(info.strDeviceData, "R:\\");
  EXPECT_STREQ(info.FirmwareVersion, "");
  EXPECT_EQ(info.wFirmwareMajor, 0);
  EXPECT_EQ(info.wFirmwareMinor, 0);
  EXPECT_EQ(info.dwAdditionalInfo, 0u);
  EXPECT_EQ(info.NumberInputButtonCaps, 0);
  EXPECT_EQ(info.wPadding, 0);

  _KVXUSB_DeviceDescription description = {};
  ASSERT_EQ(device->GetDeviceDescription(&description), ERR_NONE);
  EXPECT_EQ(description.wZMRNumber, 2100);
  EXPECT_STREQ(description.szSerialNumber, "");

  EXPECT_EQ(device->CloseHidDevice(), TRUE);
  // The first close must give back the disk handle; the second must succeed with nothing left to
  // close.
  EXPECT_EQ(bus.OpenHandleCount(disk), 0);
  EXPECT_EQ(device->CloseHidDevice(), TRUE) << "a second close does nothing";
}

TEST_F(RecorderDiskTest, TextsAreBoundedByTheCallersBuffer) {
  SimHidBus::DeviceId disk = bus.AddDisk(Orvello('R'));
  BOOL opened = FALSE;
  auto device = Open(disk, &opened);
  ASSERT_TRUE(opened);
  struct Case {
    uint32_t size;
    HidManagerError status;
    const char* text;
  };
  // The text needs three characters and a terminator, so size 3 is refused and size 4 just fits.
  // 260 claims more than the 8 bytes the buffer has, which works only because nothing past the
  // terminator is touched.
  for (const Case& c : {Case{3, ERR_INVALID_PARAMETER, ""}, Case{4, ERR_NONE, "R:\\"},
                        Case{260, ERR_NONE, "R:\\"}}) {
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(device->GetProductString(buffer, c.size), c.status) << c.size;
    // On refusal the buffer holds an empty string, so the first byte is written even though the
    // call fails.
    EXPECT_STREQ(buffer, c.text) << c.size;
    // The text and its terminator fill bytes 0 to 3; padding the rest with zeros would wipe the x
    // at index 6.
    EXPECT_EQ(buffer[6], 'x') << "nothing written beyond the text";
  }
  char one[1] = {'x'};
  // The serial number is empty, so one byte is enough for its terminator.
  EXPECT_EQ(device->GetSerialNumber(one, 1), ERR_NONE);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(device->GetProductString(nullptr, 260), ERR_INVALID_PARAMETER);
  EXPECT_EQ(device->GetSerialNumber(nullptr, 9), ERR_INVALID_PARAMETER);
  EXPECT_EQ(device->GetDeviceInfo(nullptr), ERR_INVALID_PARAMETER);
  EXPECT_EQ(device->GetZMRNumber(nullptr), ERR_INVALID_PARAMETER);
  device->CloseHidDevice();
}

TEST_F(RecorderDiskTest, OpenFailuresAndRefusals) {
  SimHidBus::DeviceId disk = bus.AddDisk(Orvello('R'));
  // Starts as TRUE, so the check below passes only if the failed open really returned FALSE.
  BOOL opened = TRUE;
  {
    // The failure applies to one open: the same disk opens normally further down.
    bus.FailOpen(disk, ERROR_ACCESS_DENIED);
    Open(disk, &opened).reset();
    EXPECT_FALSE(opened);
    // 5 is the value of ERROR_ACCESS_DENIED; the record begins with the code, followed by the
    // place where it occurred.
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "5 CorvaneMsdDevice::OpenHidDevice()"));
    // The record goes on with the system's text for the error.
    EXPECT_TRUE(kvxtest::LogContains(
        "ERRCODE", LastErrorRecordText(ERROR_ACCESS_DENIED, "CorvaneMsdDevice::OpenHidDevice()")));
    auto missing = std::make_shared<CorvaneDiskDevice>(window.Handle(), 2);
    EXPECT_FALSE(missing->OpenHidDevice(nullptr, 0, FALSE));
    // A path of 300 characters, longer than MAX_PATH, is refused just like the null path.
    EXPECT_FALSE(missing->OpenHidDevice(std::string(300, 'p').c_str(), 0, FALSE));
  }
  // A second recorder while one is served.
  auto first = Open(disk, &opened);
  ASSERT_TRUE(opened);
  SimHidBus::DeviceId other = bus.AddDisk(Orvello('S', "ORV2"));
  auto second = Open(other, &opened);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(kvxtest::LogContains(
      "INFO", "ignoring this device because multiple Orvello connection not supported"));
  EXPECT_EQ(bus.OpenHandleCount(other), 0) << "refused before it opened the disk";
  // The served recorder is closed and both objects are dropped, so the count below shows whether a
  // refused device is also released fully.
  first->CloseHidDevice();
  first.reset();
  second.reset();
  EXPECT_EQ(CorvaneDiskDevice::AliveCount(), 0);
}

TEST_F(RecorderDiskTest, ADriveSeenLaterIsFoundByTheDriveThread) {
  SimHidBus::DeviceId disk = bus.AddDisk(Orvello(0));
  BOOL opened = TRUE;
  auto device = Open(disk, &opened);
  EXPECT_FALSE(opened);
  device->CloseHidDevice();
  // The device object is gone from here on, yet the search stays pending: it keeps its own window,
  // device instance and drive text.
  device.reset();

  RecorderDriveSearch::Pending pending = RecorderDriveSearch::Instance().Current();
  ASSERT_TRUE(RecorderDriveSearch::Instance().IsPending());
  EXPECT_EQ(pending.window, window.Handle());
  EXPECT_EQ(pending.devInst, bus.DevInst(disk));
  // The disk has no letter yet, so there is no drive text to hand to the thread.
  EXPECT_STREQ(pending.driveText, "");

  // No other recorder is opened while the search is pending.
  SimHidBus::DeviceId other = bus.AddDisk(Orvello('S', "ORV2"));
  // This disk is ready and would open otherwise; the pending search alone causes the refusal.
  auto refused = Open(other, &opened);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "ignoring this device because another one is pending"));
  refused.reset();

  // Must happen within the roughly 1 second of look-ups that the test timing allows, or the thread
  // gives up.
  bus.SetDriveLetter(disk, 'R');
  // The thread does not open the recorder itself. It posts a request for a new device search, and
  // the open below plays that part.
  EXPECT_TRUE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 5000));
  EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
  EXPECT_TRUE(kvxtest::LogContains(
      "INFO",
      "Corvane Orvello drive letter R:\\ found in CheckDeviceThread. Now check "
      "accessibility"));

  // The search that follows finds the recorder with its drive ready.
  auto again = Open(disk, &opened);
  EXPECT_TRUE(opened);
  EXPECT_STREQ(again->GetDriveText(), "R:\\");
  again->CloseHidDevice();
}

TEST_F(RecorderDiskTest, ADriveThatAnswersLaterIsProbedUntilItDoes) {
  SimDiskSpec spec = Orvello('R');
  spec.ready = false;
  SimHidBus::DeviceId disk = bus.AddDisk(spec);
  BOOL opened = TRUE;
  Open(disk, &opened).reset();
  EXPECT_FALSE(opened);
  // 21 is ERROR_NOT_READY: the letter exists, but the drive behind it does not answer.
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "21 Corvane Orvello drive R:\\ not accessible"));
  // Unlike the search for a missing letter, this one starts with the drive already known.
  EXPECT_STREQ(RecorderDriveSearch::Instance().Current().driveText, "R:\\");

  // Several probes fit into 300 ms, and none may report a drive that is not ready. The wait also
  // stays well below the 1.5 seconds after which the thread would give up.
  EXPECT_FALSE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 300));
  bus.SetDriveReady(disk, true);
  EXPECT_TRUE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 5000));
  EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
}

TEST_F(RecorderDiskTest, TheDriveThreadEndsWhenTheRecorderGoes) {
  struct Case {
    const char* name;
    char letter;
    bool ready;
    std::function<void(SimHidBus&, SimHidBus::DeviceId)> change;
    const char* log;
  };
  // Three ways to end without a drive: the letter look-ups run out, the disk is unplugged during
  // probing, or the probing time runs out.
  const Case cases[] = {
      {"no drive letter ever", 0, true, nullptr, "neither during Initialize nor in the thread"},
      {"the drive leaves before it answers", 'R', false,
       [](SimHidBus& b, SimHidBus::DeviceId d) { b.Unplug(d); }, "is gone; the drive search ends"},
      {"the drive never answers", 'R', false, nullptr, "did not become accessible"},
  };
  for (const Case& c : cases) {
    kvxtest::ClearLogRecords();
    // The position in the table makes the serials G0, G1 and G2, so each round has its own disk.
    SimDiskSpec spec = Orvello(c.letter, std::string("G") + std::to_string(&c - cases));
    spec.ready = c.ready;
    SimHidBus::DeviceId disk = bus.AddDisk(spec);
    BOOL opened = TRUE;
    Open(disk, &opened).reset();
    EXPECT_FALSE(opened) << c.name;
    // Checked before the change, so that the end seen below is known to be that of a running
    // search.
    ASSERT_TRUE(RecorderDriveSearch::Instance().IsPending()) << c.name;
    // An empty function means that nothing is done and the thread has to reach its own time limit.
    if (c.change) c.change(bus, disk);
    EXPECT_TRUE(RecorderDriveSearch::Instance().WaitUntilIdle(8000)) << c.name;
    EXPECT_TRUE(kvxtest::LogContains("INFO", c.log)) << c.name;
    // A search that found nothing must not ask for a new device search, which would find the same
    // unusable disk again.
    EXPECT_FALSE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 50)) << c.name;
    bus.Unplug(disk);
  }
}

TEST_F(RecorderDiskTest, StoppingTheSearchOfAWindowEndsItsThreadAtOnce) {
  CorvaneDiskDevice::DriveThreadTiming slow;  // the shipped pacing: minutes of probing
  // Replaces the fast timing of SetUp; with that one the thread could end by itself and hide a
  // Stop that does nothing.
  CorvaneDiskDevice::SetDriveThreadTiming(slow);
  SimDiskSpec spec = Orvello('R');
  spec.ready = false;
  SimHidBus::DeviceId disk = bus.AddDisk(spec);
  BOOL opened = TRUE;
  Open(disk, &opened).reset();
  ASSERT_TRUE(RecorderDriveSearch::Instance().IsPending());

  MessageWindow otherWindow;
  // Stop returns true for a window that has no search, since there is nothing to wait for, and
  // leaves the running one alone.
  EXPECT_TRUE(RecorderDriveSearch::Instance().Stop(otherWindow.Handle(), 100));
  EXPECT_TRUE(RecorderDriveSearch::Instance().IsPending()) << "another window's search stays";

  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(RecorderDriveSearch::Instance().Stop(window.Handle(), 5000));
  // With minutes of probing ahead, an end within 2 seconds means that the stop request breaks into
  // the thread's pauses.
  EXPECT_LT(GetTickCount64() - start, 2000u);
  EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
  // The drive becomes ready only now; a thread still probing would notice it and post the message.
  bus.SetDriveReady(disk, true);
  EXPECT_FALSE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 200));
}

TEST_F(RecorderDiskTest, TheCreatorEndsTheDriveThreadsOfItsManagerWhenItGoes) {
  // Normal pacing again, so the search cannot run out by itself before the last creator is gone.
  CorvaneDiskDevice::SetDriveThreadTiming(CorvaneDiskDevice::DriveThreadTiming{});
  SimDiskSpec spec = Orvello('R');
  spec.ready = false;
  SimHidBus::DeviceId disk = bus.AddDisk(spec);
  {
    CorvaneDiskDevice::Creator creator = CorvaneDiskDevice::MakeCreator();
    // Copies share the ownership of the drive threads, and only the end of the last copy stops
    // them.
    CorvaneDiskDevice::Creator copy = creator;
    std::shared_ptr<UsbHidDevice> device = copy(window.Handle(), 2);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->OpenHidDevice(bus.Path(disk).c_str(), bus.DevInst(disk), FALSE));
    device->CloseHidDevice();
    // Clears the first of the two creators; the copy still counts as an owner.
    creator = nullptr;
    EXPECT_TRUE(RecorderDriveSearch::Instance().IsPending()) << "a copy still holds it";
  }
  // At the end of the block the device is destroyed first and then the copy, the last owner, which
  // ends the search without any call to Stop.
  EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
}

TEST_F(RecorderDiskTest, RegistrationAnnouncesTheDriveOnANewConnection) {
  SimHidBus::DeviceId disk = bus.AddDisk(Orvello('R'));
  struct Case {
    BOOL later;
    std::vector<uint32_t> messages;
  };
  // The same ready drive is registered twice, and only the new-connection flag decides whether it
  // is announced.
  const Case cases[] = {
      {FALSE, {}},  // found at open: the application reads it from the device record
      {TRUE, {KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_MSG_DRIVE_READY}},
  };
  for (const Case& c : cases) {
    BOOL opened = FALSE;
    auto device = Open(disk, &opened);
    ASSERT_TRUE(opened);
    Start(*device);
    device->SetNewConnection(c.later);
    // The connect code is only stored here; the registration below sends it, ahead of the drive
    // message.
    if (c.later) device->SetPendingConnectCode(KVXUSB_CONNECT_ARRIVED);
    EXPECT_TRUE(device->RegisterHidDevice(window.Handle(), 1));
    std::vector<Sent> sent = TakeSent();
    std::vector<uint32_t> messages;
    for (const Sent& s : sent) messages.push_back(s.uMsg);
    // Comparing the whole list also fixes the order, with the arrival first, so the indexes used
    // below are valid.
    EXPECT_EQ(messages, c.messages) << "later " << c.later;
    if (c.later) {
      EXPECT_EQ(sent[0].param1, static_cast<uint64_t>(KVXUSB_CONNECT_ARRIVED));
      EXPECT_EQ(sent[1].drive, "R:\\");
      // The first attempt is already reported as 500; the next test needs two attempts and reports
      // 1000.
      EXPECT_TRUE(kvxtest::LogContains("VALUE", "Drive found after (ms)=500"));
    }
    EXPECT_EQ(bus.NotificationRegistrationCount(), 1);
    // Closing sends the stored code, so the removal has to be set before the close.
    device->SetPendingConnectCode(KVXUSB_CONNECT_REMOVED);
    EXPECT_TRUE(device->CloseHidDevice());
    ASSERT_EQ(TakeSent().size(), 1u) << "the removal";
    // The close must also give back the system notification, or the count of 1 expected in the
    // next round would be wrong.
    EXPECT_EQ(bus.NotificationRegistrationCount(), 0);
  }
}

TEST_F(RecorderDiskTest, RegistrationRetriesThroughTheWindowUntilTheDriveIsThere) {
  SimHidBus::DeviceId disk = bus.AddDisk(Orvello('R'));
  BOOL opened = FALSE;
  auto device = Open(disk, &opened);
  ASSERT_TRUE(opened);
  Start(*device);
  // No connect code is set this time, so the only message to expect in the end is the one for the
  // drive.
  device->SetNewConnection(TRUE);
  // The drive went away again before the registration.
  bus.SetDriveLetter(disk, 0);
  // Succeeds although the drive is missing: the device is registered, and the retry is asked for
  // through the window.
  EXPECT_TRUE(device->RegisterHidDevice(window.Handle(), 1));
  WPARAM handle = 0;
  ASSERT_TRUE(window.WaitFor(WM_APPEVENT_REGISTERDEVICE, 1000, &handle));
  // The message carries the device's handle, by which the receiver can tell which device to
  // register again.
  EXPECT_EQ(reinterpret_cast<HANDLE>(handle), device->GetHidHandle());
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_STREQ(device->GetDriveText(), "") << "no stale drive in the record";

  // Coming back under another letter shows that the retry looks the drive up afresh and does not
  // reuse R.
  bus.SetDriveLetter(disk, 'T');
  // The test makes the second attempt itself, standing in for the receiver of the window message.
  EXPECT_TRUE(device->RegisterHidDevice(window.Handle(), 1));
  std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].uMsg, static_cast<uint32_t>(KVXUSB_MSG_DRIVE_READY));
  EXPECT_EQ(sent[0].drive, "T:\\");
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "Drive found after (ms)=1000"));
  EXPECT_EQ(bus.NotificationRegistrationCount(), 1) << "the device registered once";
  device->CloseHidDevice();
}

TEST_F(RecorderDiskTest, AccessibilityProbe) {
  SimDiskSpec spec = Orvello('R');
  SimHidBus::DeviceId disk = bus.AddDisk(spec);
  EXPECT_TRUE(CorvaneDiskDevice::IsDriveAccessible("R:\\", 100));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "Corvane Orvello drive R:\\ accessible"));

  struct Case {
    const char* root;
    DWORD timeoutMs;
    const char* log;
  };
  bus.SetDriveReady(disk, false);
  // 21 is ERROR_NOT_READY, for a drive that exists but does not answer; 3 is ERROR_PATH_NOT_FOUND,
  // for a letter no disk has. A time-out of 0 still allows one look-up, since it logs the same
  // error.
  for (const Case& c : {Case{"R:\\", 100, "21 Corvane Orvello drive R:\\ not accessible"},
                        Case{"R:\\", 0, "21 Corvane Orvello drive R:\\ not accessible"},
                        Case{"S:\\", 100, "3 Corvane Orvello drive S:\\ not accessible"}}) {
    kvxtest::ClearLogRecords();
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(CorvaneDiskDevice::IsDriveAccessible(c.root, c.timeoutMs)) << c.root;
    EXPECT_LT(GetTickCount64() - start, 600u) << "a short time-out allows one look-up";
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", c.log)) << c.log;
  }
  // An empty or null root counts as not accessible.
  EXPECT_FALSE(CorvaneDiskDevice::IsDriveAccessible("", 100));
  EXPECT_FALSE(CorvaneDiskDevice::IsDriveAccessible(nullptr, 100));
}

TEST_F(RecorderDiskTest, OneSearchIsPendingAtATime) {
  // A search object of its own, apart from the shared instance, so the devices' searches play no
  // part here.
  RecorderDriveSearch search;
  std::atomic<int> bodies{0};
  // Counts its runs and then blocks until told to stop, which keeps the search pending while the
  // starters compete.
  auto waitForStop = [&bodies](RecorderDriveSearch&, HANDLE stop) {
    ++bodies;
    WaitForSingleObject(stop, INFINITE);
    return true;  // told to stop: no new device search is asked for all the same
  };
  std::atomic<int> started{0};
  std::vector<std::thread> starters;
  // Eight threads try to start at the same moment, so checking for a pending search and claiming
  // it must be one step.
  for (int i = 0; i < 8; ++i) {
    starters.emplace_back([&, i] {
      if (search.Start(window.Handle(), i % 2 ? "R:\\" : "", 100 + i, waitForStop)) ++started;
    });
  }
  for (std::thread& starter : starters) starter.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_TRUE(search.IsPending());
  // Refused on the same thread too: a pending search is neither replaced nor queued behind.
  EXPECT_FALSE(search.Start(window.Handle(), "", 1, waitForStop));

  EXPECT_TRUE(search.Stop(window.Handle(), 5000));
  EXPECT_FALSE(search.IsPending());
  // Read after Stop has waited for the thread; 1 shows that the seven refused starts never ran
  // their bodies.
  EXPECT_EQ(bodies.load(), 1);
  EXPECT_FALSE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 100));

  // A body that ends by itself clears the search and asks for a device search.
  ASSERT_TRUE(search.Start(window.Handle(), "T:\\", 7, [](RecorderDriveSearch& s, HANDLE) {
    return std::string(s.Current().driveText) == "T:\\";
  }));
  EXPECT_TRUE(search.WaitUntilIdle(5000));
  EXPECT_TRUE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 5000));
  // The opposite result: a body that returns false ends the search just the same, but no message
  // is posted.
  EXPECT_TRUE(
      search.Start(window.Handle(), "", 8, [](RecorderDriveSearch&, HANDLE) { return false; }));
  EXPECT_TRUE(search.WaitUntilIdle(5000));
  EXPECT_FALSE(window.WaitFor(WM_APPEVENT_REENUMERATE_DEVICES, 100));
}

}  // namespace
