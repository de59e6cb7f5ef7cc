// The other maker's devices through the device manager on the simulated bus: the DS recorders'
// drive announcement (one and two drives, never found), the RM microphones' identity, their
// announcement as another maker's device and their command channel's blocked reads.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "SimBus/SimOlympusDevices.h"
#include "families/othermakers/OlympusRMCmdInterface.h"
#include "hid_manager_fixture.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

using managertest::Event;
using simbus::SimHidBus;

constexpr uint32_t kDsDevId = (20562u << 16) | 0x0911u;
constexpr std::chrono::milliseconds kNoHang{20000};

class OtherMakersManagerTest : public managertest::ManagerBench {
 protected:
  OtherMakersManagerTest() {
    CHidManager::Options options = BenchOptions();
    options.factory = DeviceFactory::WithFamilies();
    manager = std::make_unique<CHidManager>(std::move(options));
    kvxtest::ClearLogRecords();
  }

  // Open with the other maker's devices admitted or not.
  HidManagerError Open(int32_t olympusSupport) {
    HidManagerError status =
        manager->Open(0, events.CallbackValue(), GetModuleHandleW(nullptr), olympusSupport,
                      events.Context(), ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL,
                      DOLVANE4_SUPPORT_ALL);
    if (status == ERR_NONE) WaitForRegistrations();
    return status;
  }

  // A DS recorder of `product` plugged in after Open, with disks on its composite device.
  SimHidBus::DeviceId PlugRecorder(uint16_t product, const std::string& composite,
                                   const std::vector<simbus::SimDiskSpec>& disks) {
    for (const simbus::SimDiskSpec& disk : disks) bus.AddDisk(disk);
    return bus.Plug(simbus::OlympusButtonDevice(product, composite));
  }
  static simbus::SimDiskSpec Disk(const std::string& composite, char letter, bool ready = true) {
    simbus::SimDiskSpec disk = simbus::OlympusRecorderDisk(composite, letter);
    disk.ready = ready;
    return disk;
  }

  bool WaitForDriveReady(Event* found, DWORD timeoutMs = managertest::kWaitMs) {
    return events.WaitFor([](const Event& e) { return e.uMsg == KVXUSB_MSG_DRIVE_READY; }, found,
                          timeoutMs);
  }
  std::vector<uint32_t> MessagesOf(uint32_t instance) {
    std::vector<uint32_t> order;
    for (const Event& e : events.Messages()) {
      if (e.instance == instance) order.push_back(e.uMsg);
    }
    return order;
  }
  size_t ConnectCount(uint64_t code) {
    size_t count = 0;
    for (const Event& e : events.ConnectMessages()) count += e.param1 == code ? 1 : 0;
    return count;
  }
  static void AllowRmMicrophones() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, CHidManager::kSettingsKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(OtherMakersManagerTest, ARecorderPluggedInAnnouncesItsDriveWith40) {
  ASSERT_EQ(Open(1), ERR_NONE);
  PlugRecorder(523, "ds-523", {Disk("ds-523", 'R')});
  Event ready;
  ASSERT_TRUE(WaitForDriveReady(&ready));
  EXPECT_EQ(ready.drive, "R:\\");
  EXPECT_EQ(ready.devId, kDsDevId);
  EXPECT_EQ(ready.param2, 0u);
  Event arrival;
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, ready.instance, &arrival));
  EXPECT_EQ(arrival.param2, 0u);
  // One 40, the drive's: the device's own arrival is not announced besides it.
  EXPECT_EQ(MessagesOf(ready.instance),
            (std::vector<uint32_t>{KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_MSG_DRIVE_READY}));

  _KVXUSB_DeviceInfo info = {};
  ASSERT_EQ(manager->GetDeviceInfo(0, &info), ERR_NONE);
  EXPECT_EQ(info.dwDevId, kDsDevId);
  EXPECT_EQ(info.VendorID, 0x0911);
  EXPECT_EQ(info.ProductID, 9500);
  EXPECT_STREQ(info.DeviceTypeName, "3rd Party Device");
  EXPECT_STREQ(info.strDeviceData, "R:\\");
}

TEST_F(OtherMakersManagerTest, ATwoDriveRecorderTakesTheDriveThatAnswers) {
  ASSERT_EQ(Open(1), ERR_NONE);
  // Product 552 shows two drives; the first one does not answer yet.
  PlugRecorder(552, "ds-552", {Disk("ds-552", 'R', false), Disk("ds-552", 'S')});
  Event ready;
  ASSERT_TRUE(WaitForDriveReady(&ready));
  EXPECT_EQ(ready.drive, "S:\\");
  EXPECT_EQ(ConnectCount(KVXUSB_CONNECT_ARRIVED), 1u);
}

TEST_F(OtherMakersManagerTest, WithoutItsDriveARecorderSendsNo40ButItsRemovalGives41) {
  kvxtest::Watchdog watchdog(kNoHang, "drive search pending at close");
  ASSERT_EQ(Open(1), ERR_NONE);
  struct Case {
    const char* what;
    uint16_t product;
    std::vector<simbus::SimDiskSpec> disks;
  };
  const Case cases[] = {
      {"no drive", 523, {}},
      // A two-drive model with one drive mounted has not found its drive either.
      {"one of two drives", 556, {Disk("ds-556", 'T')}},
      // Two drives, neither ready: the retries end, nothing is announced.
      {"two drives not ready", 592, {Disk("ds-592", 'U', false), Disk("ds-592", 'V', false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.Clear();
    SimHidBus::DeviceId recorder =
        PlugRecorder(c.product, "ds-" + std::to_string(c.product), c.disks);
    Sleep(1500);  // the registration looks for the drive and retries
    EXPECT_EQ(ConnectCount(KVXUSB_CONNECT_ARRIVED), 0u);
    bus.Unplug(recorder);
    EXPECT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED));
  }
  // A recorder whose registration is still retrying when the manager goes.
  PlugRecorder(524, "ds-524", {});
  Sleep(300);
  manager.reset();
}

TEST_F(OtherMakersManagerTest, RecordersNeedTheirSupportSwitchTheMicrophonesDoNot) {
  AllowRmMicrophones();
  bus.AddDevice(simbus::OlympusButtonDevice(523, "ds-523"));
  auto rm = std::make_shared<simbus::SimRmMicrophone>("RMNAME01", "123456789");
  bus.AddDevice(simbus::RmMicrophoneDevice(663, rm));
  ASSERT_EQ(Open(0), ERR_NONE);
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  EXPECT_EQ(manager->OtherMakersDeviceCount(0), 1u);
}

TEST_F(OtherMakersManagerTest, AnRmIsAnnouncedWithItsNameAndSerialAndLeavesSilently) {
  AllowRmMicrophones();
  ASSERT_EQ(Open(1), ERR_NONE);
  std::mutex lock;
  KVXUSB_3rdPartyDevice announced = {};
  events.hook = [&](const Event& e) {
    if (e.uMsg != KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED || e.param2 == 0) return;
    std::lock_guard<std::mutex> hold(lock);
    announced = *reinterpret_cast<const KVXUSB_3rdPartyDevice*>(static_cast<uintptr_t>(e.param2));
  };
  auto rm = std::make_shared<simbus::SimRmMicrophone>("RMNAME01", "123456789XYZ");
  SimHidBus::DeviceId microphone = bus.Plug(simbus::RmMicrophoneDevice(664, rm));
  Event connected;
  ASSERT_TRUE(events.WaitFor(
      [](const Event& e) { return e.uMsg == KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED; },
      &connected));
  EXPECT_EQ(connected.param1, KVXUSB_CONNECT_ARRIVED);
  EXPECT_EQ(connected.devId, 0x0911u);
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_STREQ(announced.szDeviceTypeName, "RMNAME01");
    EXPECT_STREQ(announced.szSerialNumber, "O123456789");
  }
  EXPECT_EQ(manager->OtherMakersDeviceCount(0), 1u);
  EXPECT_EQ(ConnectCount(KVXUSB_CONNECT_ARRIVED), 0u);

  bus.Unplug(microphone);
  for (int i = 0; i < 100 && manager->OtherMakersDeviceCount(0) > 0; ++i) Sleep(20);
  EXPECT_EQ(manager->OtherMakersDeviceCount(0), 0u);
  EXPECT_EQ(ConnectCount(KVXUSB_CONNECT_REMOVED), 0u);
}

// ---- The RM command channel on its own --------------------------------------------------------

class RmCommandChannelTest : public ::testing::Test {
 protected:
  RmCommandChannelTest() { kvxtest::ClearLogRecords(); }
  SimHidBus::DeviceId AddMicrophone(USHORT reportLength = simbus::kOlympusRmReportLength) {
    simbus::SimDeviceSpec spec = simbus::RmMicrophoneDevice(665, microphone);
    spec.caps.inputReportByteLength = reportLength;
    return bus.AddDevice(spec);
  }
  std::string Serial(const OlympusRMCmdInterface& channel) {
    char serial[16] = {};
    EXPECT_EQ(channel.GetSerialNumber(serial, sizeof serial), ERR_NONE);
    return serial;
  }

  SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  std::shared_ptr<simbus::SimRmMicrophone> microphone =
      std::make_shared<simbus::SimRmMicrophone>("RMNAME02", "987654321");
};

TEST_F(RmCommandChannelTest, ReadsNameAndSerialAndClosesAgain) {
  SimHidBus::DeviceId id = AddMicrophone();
  OlympusRMCmdInterface channel;
  ASSERT_EQ(channel.Initialize(bus.Path(id).c_str(), 665), 1);
  EXPECT_STREQ(channel.DeviceName(), "RMNAME02");
  EXPECT_EQ(Serial(channel), "O987654321");
  const std::vector<simbus::Bytes> written = bus.WrittenReports(id);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].size(), 65u);
  EXPECT_EQ((simbus::Bytes{written[0][0], written[0][1], written[0][2], written[0][3]}),
            (simbus::Bytes{0, 0xE0, 5, 0}));
  EXPECT_EQ(written[1][2], 6);
  EXPECT_EQ(bus.OpenHandleCount(id), 0);
  // A buffer without room for the text and its NUL.
  char small[10] = {};
  EXPECT_EQ(channel.GetSerialNumber(small, sizeof small), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Copying RM serial failed!"));
}

TEST_F(RmCommandChannelTest, BlockedReadsAreRetriedThreeTimesPerCall) {
  struct Case {
    const char* what;
    int silentWrites;       // writes the device does not answer
    size_t expectedWrites;  // requests and re-sends of both queries
    const char* name;
    const char* serial;
  };
  const Case cases[] = {
      {"answers at once", 0, 2, "RMNAME02", "O987654321"},
      // The name's third read answers; the serial gets three reads of its own.
      {"blocked twice", 2, 4, "RMNAME02", "O987654321"},
      // Three blocked reads give up the name; the serial starts counting afresh.
      {"blocked three times", 3, 4, "", "O987654321"},
      {"never answers", -1, 6, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvxtest::ClearLogRecords();
    SimHidBus::DeviceId id = AddMicrophone();
    if (c.silentWrites != 0) bus.OnOutputReport(id, simbus::MatchAny(), {}, c.silentWrites);
    OlympusRMCmdInterface channel;
    ASSERT_EQ(channel.Initialize(bus.Path(id).c_str(), 665), 1);
    EXPECT_EQ(bus.WrittenReports(id).size(), c.expectedWrites);
    EXPECT_STREQ(channel.DeviceName(), c.name);
    EXPECT_EQ(Serial(channel), c.serial);
    if (c.silentWrites != 0) {
      EXPECT_TRUE(kvxtest::LogContains("", "RM ReadFile blocks"));
      EXPECT_TRUE(kvxtest::LogContains("", "Thread finished itself"));
    }
    bus.Unplug(id);
  }
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Getting RM device name failed!"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Getting RM serial failed!"));
}

TEST_F(RmCommandChannelTest, ShortOrForeignAnswersGiveNoText) {
  // Reports that end before the serial's last byte.
  SimHidBus::DeviceId shortReports = AddMicrophone(16);
  simbus::Bytes shortAnswer(16, 0);
  shortAnswer[9] = 0xE0;
  shortAnswer[10] = 5;
  bus.OnOutputReport(shortReports, simbus::MatchAny(), {simbus::SimStep{0, shortAnswer}});
  OlympusRMCmdInterface channel;
  ASSERT_EQ(channel.Initialize(bus.Path(shortReports).c_str(), 665), 1);
  EXPECT_STREQ(channel.DeviceName(), "");
  EXPECT_TRUE(kvxtest::LogContains("", "RM answer too short"));

  // An answer to another command.
  SimHidBus::DeviceId foreign = AddMicrophone();
  simbus::Bytes other(65, 0);
  other[9] = 0xE1;
  other[10] = 5;
  bus.OnOutputReport(foreign, simbus::MatchAny(), {simbus::SimStep{0, other}});
  OlympusRMCmdInterface second;
  ASSERT_EQ(second.Initialize(bus.Path(foreign).c_str(), 665), 1);
  EXPECT_EQ(Serial(second), "");
  EXPECT_TRUE(
      kvxtest::LogContains("ERROR", "Read from RM failed (cmd id written != cmd id read)"));
}

TEST_F(RmCommandChannelTest, AReadTheCancelDoesNotEndIsLeftToTheCloseWithoutHanging) {
  kvxtest::Watchdog watchdog(kNoHang, "RM read blocked at close");
  SimHidBus::DeviceId id = AddMicrophone();
  bus.OnOutputReport(id, simbus::MatchAny(), {});
  bus.SetCancelMode(id, simbus::CancelMode::Ignored);
  OlympusRMCmdInterface channel;
  ASSERT_EQ(channel.Initialize(bus.Path(id).c_str(), 665), 1);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "RM CancelIoEx() did not resolve blocking ReadFile."));
  EXPECT_EQ(Serial(channel), "");
  EXPECT_EQ(bus.OpenHandleCount(id), 0);
  EXPECT_EQ(bus.PendingReadCount(id), 0);
}

TEST_F(RmCommandChannelTest, BadPathsAreRefused) {
  OlympusRMCmdInterface channel;
  EXPECT_EQ(channel.Initialize(nullptr, 665), 0);
  EXPECT_EQ(channel.Initialize(std::string(400, 'x').c_str(), 665), 0);
  EXPECT_EQ(channel.Initialize("\\\\?\\hid#none", 665), 0);
}

}  // namespace
