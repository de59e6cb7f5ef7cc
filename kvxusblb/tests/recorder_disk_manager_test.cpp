// The recorder seen as a disk through the device manager, on the simulated bus: found at Open,
// plugged in later, its drive seen late, a second one refused, removed, and its drive thread
// ended with the manager.
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogRecords.h"
#include "hid_manager_fixture.h"
#include "drives/CorvaneDiskDevice.h"
#include "drives/RecorderDriveSearch.h"

namespace {

using managertest::Event;
using simbus::SimDiskSpec;
using simbus::SimHidBus;

// The device id carries the model number in its high word and the vendor id in its low word: 2100
// is 0x0834, so the value is 0x08340911.
constexpr uint32_t kOrvello2 = (2100u << 16) | 0x0911u;

// Puts the shared manager bench to work with the default creator of disk devices, so that
// simulated disks run through the real device class and the process-wide drive search.
class RecorderDiskManagerTest : public managertest::ManagerBench {
 protected:
  // The log is cleared last, so the log checks of a test see nothing that was recorded while the
  // manager was built.
  RecorderDiskManagerTest() {
    CHidManager::Options options = BenchOptions();
    options.createDiskDevice = CHidManager::DefaultDiskDeviceCreator();
    manager = std::make_unique<CHidManager>(std::move(options));
    kvxtest::ClearLogRecords();
  }
  // The manager goes first, while the inherited bus still exists, and must have ended its own
  // search by then. The Stop call afterwards keeps a search left by a failed test from refusing
  // the recorder of the next one, since the search object is shared by the whole process.
  ~RecorderDiskManagerTest() override {
    manager.reset();
    EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
    RecorderDriveSearch::Instance().Stop(nullptr);
  }

  // The revision text decides the model: "0200" is listed as Orvello2, while the "0100" of a later
  // test gives Orvello.
  static SimDiskSpec Orvello(char letter, const std::string& serial,
                             const char* revision = "0200") {
    SimDiskSpec spec;
    spec.driveLetter = letter;
    spec.serial = serial;
    spec.revision = revision;
    return spec;
  }

  // Activates only after a successful open, so the status returned is that of the first step that
  // failed.
  HidManagerError OpenWithRecorders() {
    HidManagerError status = OpenManager(0, ORVELLO_SUPPORT_ALL);
    if (status == ERR_NONE) status = manager->Activate(0, 0);
    return status;
  }

  // The drives the drive-ready messages named.
  std::vector<std::string> Drives() {
    // Messages whose param1 is 0 are left out here, whereas WaitForDriveReady accepts them too.
    std::vector<std::string> drives;
    for (const Event& e : events.Messages()) {
      if (e.uMsg == KVXUSB_MSG_DRIVE_READY && e.param1 != 0) drives.push_back(e.drive);
    }
    return drives;
  }
  bool WaitForDriveReady(DWORD timeoutMs, Event* found = nullptr) {
    return events.WaitFor([](const Event& e) { return e.uMsg == KVXUSB_MSG_DRIVE_READY; }, found,
                          timeoutMs);
  }
  // The record starts zeroed, so after a failed call the caller compares against blank fields
  // instead of stray memory.
  _KVXUSB_DeviceInfo RecordAt(uint32_t position) {
    _KVXUSB_DeviceInfo info = {};
    EXPECT_EQ(manager->GetDeviceInfo(position, &info), ERR_NONE);
    return info;
  }
};

TEST_F(RecorderDiskManagerTest, ARecorderPresentAtOpenIsListedWithItsDrive) {
  bus.AddDisk(Orvello('R', "ORV1"));
  ASSERT_EQ(OpenWithRecorders(), ERR_NONE);
  ASSERT_EQ(manager->GetNumHidDevices(0), 1u);

  _KVXUSB_DeviceInfo info = RecordAt(0);
  EXPECT_EQ(info.dwDeviceType, 7u);
  EXPECT_EQ(info.dwDevId, kOrvello2);
  // 256 is the instance number of the first device listed; the removal test waits for the same
  // number.
  EXPECT_EQ(info.dwDevInstance, 256u);
  // The product id stays 1100 although the device id above carries model 2100.
  EXPECT_EQ(info.ProductID, 1100);
  EXPECT_STREQ(info.DeviceTypeName, "Orvello2");
  EXPECT_STREQ(info.strDeviceData, "R:\\");

  // Selected by its type, its device id and its instance.
  for (uint32_t selector : {7u, kOrvello2, 256u}) {
    _KVXUSB_DeviceInfo byId = {};
    EXPECT_EQ(manager->GetDeviceInfoFromId(selector, &byId), ERR_NONE) << selector;
    EXPECT_STREQ(byId.strDeviceData, "R:\\") << selector;
  }
  char drive[16] = {};
  EXPECT_EQ(manager->GetProductString(7, drive, sizeof drive), ERR_NONE);
  EXPECT_STREQ(drive, "R:\\");
  // Found at Open: the application reads the drive from the record, no message announces it.
  Sleep(200);
  // The pause before this check gives a wrongly sent message time to arrive; without it the list
  // could be empty merely because the check came too early.
  EXPECT_TRUE(Drives().empty());
}

TEST_F(RecorderDiskManagerTest, ARecorderPluggedInLaterAnnouncesItsDrive) {
  ASSERT_EQ(OpenWithRecorders(), ERR_NONE);
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  bus.PlugDisk(Orvello('R', "ORV1", "0100"));

  Event ready;
  ASSERT_TRUE(WaitForDriveReady(managertest::kWaitMs, &ready));
  EXPECT_EQ(Drives(), std::vector<std::string>{"R:\\"});
  EXPECT_EQ(ready.devId, (1100u << 16) | 0x0911u);
  EXPECT_EQ(ready.param2, 0u);
  Event arrival;
  // Matching on the instance of the drive message proves that both messages speak of the same
  // device.
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, ready.instance, &arrival));
  EXPECT_EQ(arrival.devId, ready.devId);

  // The arrival comes before the drive.
  std::vector<uint32_t> order;
  // Keeps only this device's messages, in the order they were received, so that others on the bus
  // cannot disturb the comparison.
  for (const Event& e : events.Messages()) {
    if (e.instance == ready.instance) order.push_back(e.uMsg);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_MSG_DRIVE_READY}));
  EXPECT_STREQ(RecordAt(0).DeviceTypeName, "Orvello");
}

TEST_F(RecorderDiskManagerTest, ASecondRecorderIsRefused) {
  bus.AddDisk(Orvello('R', "ORV1"));
  ASSERT_EQ(OpenWithRecorders(), ERR_NONE);
  ASSERT_EQ(manager->GetNumHidDevices(0), 1u);

  bus.PlugDisk(Orvello('S', "ORV2"));
  // The refusal happens in the course of the arrival handling, so the log is polled, for at most
  // 100 times 20 ms, or 2 seconds.
  for (int i = 0;
       i < 100 && !kvxtest::LogContains("INFO", "multiple Orvello connection not supported"); ++i) {
    Sleep(20);
  }
  EXPECT_TRUE(kvxtest::LogContains(
      "INFO", "ignoring this device because multiple Orvello connection not supported"));
  EXPECT_EQ(manager->GetNumHidDevices(0), 1u);
  EXPECT_STREQ(RecordAt(0).strDeviceData, "R:\\");
  // One living object means that the one created for the refused disk has been destroyed, not just
  // kept off the list.
  EXPECT_EQ(CorvaneDiskDevice::AliveCount(), 1);
  EXPECT_FALSE(WaitForDriveReady(300));
}

TEST_F(RecorderDiskManagerTest, ADriveSeenOnlyAfterTwoSecondsIsAnnouncedOnceItAnswers) {
  ASSERT_EQ(OpenWithRecorders(), ERR_NONE);
  // Letter 0 plugs the disk in without a drive letter; the thread below supplies R after 2
  // seconds.
  SimHidBus::DeviceId disk = bus.PlugDisk(Orvello(0, "ORV1"));
  std::thread mount([&] {
    Sleep(2000);
    bus.SetDriveLetter(disk, 'R');
  });
  // The arrival found the disk without its drive: the device was given up, a drive thread looks.
  EXPECT_TRUE(RecorderDriveSearch::Instance().IsPending());
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  Event ready;
  // The result is kept rather than asserted at once: a failed ASSERT returns from the test, and
  // destroying the mount thread before its join would terminate the process.
  const bool announced = WaitForDriveReady(15000, &ready);
  mount.join();
  ASSERT_TRUE(announced);
  EXPECT_EQ(Drives(), std::vector<std::string>{"R:\\"});
  EXPECT_TRUE(kvxtest::LogContains("INFO", "found in CheckDeviceThread"));
  // The device given up at arrival is back as a new entry, made by the device search that the
  // drive thread asked for.
  EXPECT_EQ(manager->GetNumHidDevices(0), 1u);
  EXPECT_STREQ(RecordAt(0).strDeviceData, "R:\\");
  EXPECT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, ready.instance));
  EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
}

TEST_F(RecorderDiskManagerTest, RemovingTheRecorderReportsItAndDropsIt) {
  SimHidBus::DeviceId disk = bus.AddDisk(Orvello('R', "ORV1"));
  ASSERT_EQ(OpenWithRecorders(), ERR_NONE);
  ASSERT_EQ(manager->GetNumHidDevices(0), 1u);
  bus.Unplug(disk);
  EXPECT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED, 256));
  // The removal message may come before the entry leaves the list, so the count is polled for up
  // to 2 seconds.
  for (int i = 0; i < 100 && manager->GetNumHidDevices(0) != 0; ++i) Sleep(20);
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  // Dropping the entry must also close the disk handle and destroy the device object.
  EXPECT_EQ(bus.OpenHandleCount(disk), 0);
  EXPECT_EQ(CorvaneDiskDevice::AliveCount(), 0);
}

TEST_F(RecorderDiskManagerTest, WithoutSmartRecorderSupportNoDiskIsListed) {
  bus.AddDisk(Orvello('R', "ORV1"));
  // The same disk that the first test lists is passed over here, and no device object remains for
  // it.
  ASSERT_EQ(OpenManager(0, ORVELLO_SUPPORT_NONE), ERR_NONE);
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  EXPECT_EQ(CorvaneDiskDevice::AliveCount(), 0);
}

TEST_F(RecorderDiskManagerTest, DestroyingTheManagerEndsItsDriveThread) {
  SimDiskSpec spec = Orvello('R', "ORV1");
  spec.ready = false;  // the drive thread would probe it for minutes
  bus.AddDisk(spec);
  ASSERT_EQ(OpenWithRecorders(), ERR_NONE);
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  ASSERT_TRUE(RecorderDriveSearch::Instance().IsPending());
  // The search is tied to the manager's window, which tells its search apart from one started for
  // another window.
  EXPECT_EQ(RecorderDriveSearch::Instance().Current().window, manager->NotificationWindow());

  const ULONGLONG start = GetTickCount64();
  manager.reset();
  // The probing would go on for minutes, so an end within 5 seconds shows that the thread was
  // stopped and not waited out.
  EXPECT_LT(GetTickCount64() - start, 5000u);
  EXPECT_FALSE(RecorderDriveSearch::Instance().IsPending());
}

}  // namespace
