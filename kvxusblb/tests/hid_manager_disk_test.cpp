// CHidManager's search for recorders that show up as USB mass-storage disks: which disks it
// takes, the revision number it hands to the disk device's class, and the smart-recorder switch
// that chooses between the HID and the disk search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hid_manager_fixture.h"

namespace managertest {
namespace {

constexpr uint32_t kDiskType = 7;

// A stand-in for the recorder's disk class: opens the disk interface and nothing more.
class TestDiskDevice : public UsbHidDevice {
 public:
  explicit TestDiskDevice(uint32_t revision) : m_revision(revision) { m_dwDeviceType = kDiskType; }

  BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL) override {
    HANDLE handle = kvxusb::HidSystem().CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FALSE;
    m_hDevice.Reset(handle);
    m_dwDevInst = deviceInstance;
    strncpy(m_szDevicePath, path, kPathChars - 1);
    return TRUE;
  }
  BOOL SaveDeviceData(HKEY) override { return TRUE; }
  BOOL LoadDeviceData(HKEY) override { return TRUE; }
  uint32_t Revision() const { return m_revision; }

 private:
  uint32_t m_revision;
};

class DiskSearch : public ManagerBench {
 protected:
  DiskSearch() {
    CHidManager::Options options = BenchOptions();
    options.createDiskDevice = [this](HWND window, uint32_t revision) {
      windows.push_back(window);
      revisions.push_back(revision);
      return std::shared_ptr<UsbHidDevice>(std::make_shared<TestDiskDevice>(revision));
    };
    manager = std::make_unique<CHidManager>(std::move(options));
  }

  std::vector<HWND> windows;
  std::vector<uint32_t> revisions;
};

TEST_F(DiskSearch, OnlyTheRecordersDisksAreTakenWithTheirRevisionNumber) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* revision;
    bool taken;
    uint32_t revisionNumber;
  };
  const Case cases[] = {
      {"CORVANE", "ORVELLO", "0200", true, 2},
      {"CORVANE", "ORV-HARDDISK", "1105", true, 11},
      {"Corvane", "Orvello", "3700", true, 37},
      {"OTHER", "ORVELLO", "0200", false, 0},
      {"CORVANE", "STICK", "0200", false, 0},
  };
  for (const Case& c : cases) {
    simbus::SimDiskSpec disk;
    disk.vendor = c.vendor;
    disk.product = c.product;
    disk.revision = c.revision;
    bus.AddDisk(disk);
  }
  ASSERT_EQ(OpenManager(0, ORVELLO_SUPPORT_ALL), ERR_NONE);
  std::vector<uint32_t> expected;
  for (const Case& c : cases) {
    if (c.taken) expected.push_back(c.revisionNumber);
  }
  EXPECT_EQ(revisions, expected);
  EXPECT_EQ(manager->GetNumHidDevices(0), expected.size());
  EXPECT_EQ(manager->GetNumHidDevices(kDiskType), expected.size());
  for (HWND window : windows) EXPECT_EQ(window, manager->NotificationWindow());

  // A later search leaves the listed disks alone.
  revisions.clear();
  EXPECT_EQ(manager->AddDevice(nullptr, KVXUSB_SOURCE_DEVICE_CHANGE), ERR_NONE);
  EXPECT_TRUE(revisions.empty());
  EXPECT_EQ(manager->GetNumHidDevices(0), expected.size());
}

TEST_F(DiskSearch, TheSmartRecorderSwitchChoosesTheSearch) {
  bus.AddDisk(simbus::SimDiskSpec{});
  bus.AddDevice(FootSwitchSpec());
  struct Case {
    OrvelloSupport support;
    uint32_t disks;
    uint32_t footSwitches;
  };
  for (const Case& c : {Case{ORVELLO_SUPPORT_ONLY, 1, 0}, Case{ORVELLO_SUPPORT_NONE, 0, 1},
                        Case{ORVELLO_SUPPORT_ALL, 1, 1}}) {
    CHidManager::Options options = BenchOptions();
    options.createDiskDevice = [](HWND, uint32_t revision) {
      return std::shared_ptr<UsbHidDevice>(std::make_shared<TestDiskDevice>(revision));
    };
    manager = std::make_unique<CHidManager>(std::move(options));
    ASSERT_EQ(OpenManager(0, c.support), ERR_NONE) << c.support;
    EXPECT_EQ(manager->GetNumHidDevices(kDiskType), c.disks) << c.support;
    EXPECT_EQ(manager->GetNumHidDevices(MakeDevId(kMaker, kFootSwitch)), c.footSwitches)
        << c.support;
  }
}

TEST_F(DiskSearch, WithoutADiskClassTheRecorderIsOnlyLogged) {
  manager = std::make_unique<CHidManager>(BenchOptions());
  bus.AddDisk(simbus::SimDiskSpec{});
  ASSERT_EQ(OpenManager(0, ORVELLO_SUPPORT_ONLY), ERR_NONE);
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

}  // namespace
}  // namespace managertest
