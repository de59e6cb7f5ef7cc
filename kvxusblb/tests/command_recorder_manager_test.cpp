// The command-collection recorders through the device manager on the simulated bus: a recorder
// plugged in with its disk arrives (40) and then announces its drive; one whose drive never
// comes keeps retrying until the manager goes, which ends it cleanly.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SimBus/SimCommandRecorder.h"
#include "hid_manager_fixture.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

using managertest::Event;
using simbus::SimHidBus;

constexpr std::chrono::milliseconds kNoHang{20000};

class CommandRecorderManagerTest : public managertest::ManagerBench {
 protected:
  CommandRecorderManagerTest() {
    CHidManager::Options options = BenchOptions();
    options.factory = DeviceFactory::WithFamilies();
    manager = std::make_unique<CHidManager>(std::move(options));
  }

  // A recorder of `product` plugged in after Open; with `letter`, its disk on the same
  // composite device, identified as the recorder's disks are ("CORVANE " "KRT...").
  SimHidBus::DeviceId PlugRecorder(USHORT product, const std::string& composite,
                                   char letter = 0) {
    if (letter != 0) {
      simbus::SimDiskSpec disk;
      disk.product = "KRT" + std::to_string(product);
      disk.compositeId = composite;
      disk.driveLetter = letter;
      bus.AddDisk(disk);
    }
    simbus::SimRecorderSpec spec;
    spec.product = product;
    spec.model = product;
    spec.compositeId = composite;
    return bus.Plug(
        simbus::CommandRecorderDevice(std::make_shared<simbus::SimCommandRecorder>(spec)));
  }
  std::vector<uint32_t> MessagesOf(uint32_t instance) {
    std::vector<uint32_t> order;
    for (const Event& e : events.Messages()) {
      if (e.instance == instance) order.push_back(e.uMsg);
    }
    return order;
  }
};

TEST_F(CommandRecorderManagerTest, ARecorderWithItsDiskArrivesThenAnnouncesItsDrive) {
  ASSERT_EQ(OpenManager(), ERR_NONE);
  const struct {
    USHORT product;
    char letter;
    const char* drive;
  } cases[] = {{9500, 'R', "R:\\"}, {8000, 'S', "S:\\"}};
  for (const auto& c : cases) PlugRecorder(c.product, "krt-" + std::to_string(c.product), c.letter);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    const uint32_t devId = (uint32_t{c.product} << 16) | 0x0911u;
    Event ready;
    ASSERT_TRUE(events.WaitFor(
        [&](const Event& e) { return e.uMsg == KVXUSB_MSG_DRIVE_READY && e.devId == devId; },
        &ready, managertest::kWaitMs));
    EXPECT_EQ(ready.drive, c.drive);
    EXPECT_EQ(ready.param2, 0u);
    Event arrival;
    ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, ready.instance, &arrival));
    EXPECT_EQ(MessagesOf(ready.instance),
              (std::vector<uint32_t>{KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_MSG_DRIVE_READY}));
  }
}

TEST_F(CommandRecorderManagerTest, ADriveSearchPendingWhenTheManagerGoesEndsCleanly) {
  kvxtest::Watchdog watchdog(kNoHang, "drive search pending at close");
  ASSERT_EQ(OpenManager(), ERR_NONE);
  PlugRecorder(9500, "krt-nodisk");
  // The registration looks for the drive, gives up for now and asks to be called again.
  Sleep(800);
  EXPECT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED));
  const auto start = std::chrono::steady_clock::now();
  manager.reset();
  // At most one search of five tries 100 ms apart was under way.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  for (const Event& e : events.Messages()) EXPECT_NE(e.uMsg, KVXUSB_MSG_DRIVE_READY);
}

}  // namespace
