// The seam itself: what callers get with no system installed, installing for a scope, and the
// helpers built on it (the holders of what it hands out, usage-list arithmetic, the bounded
// wait for a device's installation).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidHolders.h"
#include "kvxusblb/HidSystem.h"

using kvxusb::DeviceInstallWait;
using kvxusb::HidSystem;

TEST(HidSystemSeam, WithNothingInstalledEveryCallFailsAsNotSupported) {
  ASSERT_EQ(kvxusb::SetHidSystem(nullptr), nullptr);
  auto& system = HidSystem();
  ::SetLastError(0);
  EXPECT_EQ(system.CreateFileA("\\\\?\\hid#x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  GUID guid = {1, 2, 3, {4}};
  EXPECT_EQ(system.SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT),
            INVALID_HANDLE_VALUE);
  system.HidD_GetHidGuid(&guid);
  EXPECT_TRUE(::IsEqualGUID(guid, GUID{}));
  HIDP_CAPS caps = {};
  EXPECT_EQ(system.HidP_GetCaps(nullptr, &caps), HIDP_STATUS_NOT_IMPLEMENTED);
  DEVINST parent = 0;
  EXPECT_EQ(system.CM_Get_Parent(&parent, 1, 0), static_cast<CONFIGRET>(CR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(system.RegisterDeviceNotificationA(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(system.GetLogicalDrives(), 0u);
}

TEST(HidSystemSeam, ScopedInstallationRestoresThePreviousSystem) {
  simbus::SimHidBus outer, inner;
  {
    kvxusb::ScopedHidSystem first(&outer);
    EXPECT_EQ(&HidSystem(), &outer);
    {
      kvxusb::ScopedHidSystem second(&inner);
      EXPECT_EQ(&HidSystem(), &inner);
    }
    EXPECT_EQ(&HidSystem(), &outer);
  }
  EXPECT_EQ(kvxusb::SetHidSystem(nullptr), nullptr);
}

// Each holder gives back through the seam exactly what it took over: once, on Reset or at the
// end of its scope, and never for an empty value.
TEST(HidSystemHolders, ReleaseThroughTheSeamOnce) {
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed(&bus);
  auto device = bus.AddDevice(simbus::CommandChannelDevice(0x0911, 3100, 9, 10));
  auto open = [&] {
    return HidSystem().CreateFileA(bus.Path(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   0, nullptr);
  };
  {
    kvxusb::ScopedDeviceFile file(open());
    ASSERT_TRUE(file.IsValid());
    EXPECT_EQ(bus.OpenHandleCount(device), 1);
    file.Reset(open());
    EXPECT_EQ(bus.OpenHandleCount(device), 1) << "the first handle is closed by the Reset";

    PHIDP_PREPARSED_DATA data = nullptr;
    ASSERT_TRUE(HidSystem().HidD_GetPreparsedData(file, &data));
    kvxusb::ScopedPreparsedData preparsed(data);
    EXPECT_EQ(bus.LivePreparsedDataCount(), 1);

    GUID hid;
    HidSystem().HidD_GetHidGuid(&hid);
    kvxusb::ScopedDeviceInfoSet set(HidSystem().SetupDiGetClassDevsA(
        &hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    ASSERT_TRUE(set.IsValid());
    EXPECT_EQ(bus.LiveDeviceInfoSetCount(), 1);

    DEV_BROADCAST_HANDLE filter = {};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = file;
    kvxusb::ScopedDeviceNotification notification(HidSystem().RegisterDeviceNotificationA(
        ::GetDesktopWindow(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    ASSERT_TRUE(notification.IsValid());
    EXPECT_EQ(bus.NotificationRegistrationCount(), 1);
    notification.Reset();
    EXPECT_EQ(bus.NotificationRegistrationCount(), 0);
  }
  EXPECT_EQ(bus.OpenHandleCount(), 0);
  EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
  EXPECT_EQ(bus.LiveDeviceInfoSetCount(), 0);

  kvxusb::ScopedDeviceFile closed;
  EXPECT_EQ(static_cast<HANDLE>(closed), INVALID_HANDLE_VALUE) << "what a closed device reports";
  kvxusb::ScopedDeviceInfoSet failedSet(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(failedSet.IsValid());
}

TEST(UsageListDifference, BreakAndMakeLists) {
  struct Case {
    const char* name;
    std::vector<USAGE> previous, current, breaks, makes;
  } cases[] = {
      {"press", {0, 0, 0}, {3, 0, 0}, {0, 0, 0}, {3, 0, 0}},
      {"release", {3, 5, 0}, {5, 0, 0}, {3, 0, 0}, {0, 0, 0}},
      {"change", {1, 2, 0}, {2, 4, 0}, {1, 0, 0}, {4, 0, 0}},
      {"unchanged", {2, 7, 0}, {7, 2, 0}, {0, 0, 0}, {0, 0, 0}},
      {"duplicates counted once", {0, 0, 0}, {6, 6, 0}, {0, 0, 0}, {6, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<USAGE> breaks(3, 0xFFFF), makes(3, 0xFFFF);
    ASSERT_EQ(kvxusb::UsageListDifference(c.previous.data(), c.current.data(), breaks.data(),
                                          makes.data(), 3),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(breaks, c.breaks);
    EXPECT_EQ(makes, c.makes);
  }
  EXPECT_EQ(kvxusb::UsageListDifference(nullptr, nullptr, nullptr, nullptr, 3), HIDP_STATUS_NULL);
}

namespace {

class InstallWaitTest : public ::testing::Test {
 protected:
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  HDEVINFO set = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA info = {};

  void Enumerate() {
    GUID hid;
    HidSystem().HidD_GetHidGuid(&hid);
    set = HidSystem().SetupDiGetClassDevsA(&hid, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    info.cbSize = sizeof(info);
    ASSERT_TRUE(HidSystem().SetupDiEnumDeviceInfo(set, 0, &info));
  }
  void TearDown() override {
    if (set != INVALID_HANDLE_VALUE) HidSystem().SetupDiDestroyDeviceInfoList(set);
  }
  simbus::SimDeviceSpec Spec(bool installedAlready) {
    auto spec = simbus::CommandChannelDevice(0x0911, 3100, 9, 10);
    spec.installed = installedAlready;
    return spec;
  }
};

}  // namespace

TEST_F(InstallWaitTest, AnInstalledDeviceDoesNotWait) {
  bus.AddDevice(Spec(true));
  Enumerate();
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(kvxusb::WaitWhileDeviceIsInstalling(set, &info, 5000, nullptr),
            DeviceInstallWait::Installed);
  EXPECT_LT(::GetTickCount64() - start, 500u);
}

TEST_F(InstallWaitTest, WaitsUntilTheInstallationEnds) {
  auto device = bus.AddDevice(Spec(false));
  Enumerate();
  std::thread installer([&]() {
    ::Sleep(300);
    bus.SetInstalled(device, true);
  });
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(kvxusb::WaitWhileDeviceIsInstalling(set, &info, 5000, nullptr, 50),
            DeviceInstallWait::Installed);
  EXPECT_GE(::GetTickCount64() - start, 250u);
  installer.join();
}

TEST_F(InstallWaitTest, ADeviceThatNeverGetsItsDateStopsTheWaitAtTheLimit) {
  bus.AddDevice(Spec(false));
  Enumerate();
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(kvxusb::WaitWhileDeviceIsInstalling(set, &info, 400, nullptr, 100),
            DeviceInstallWait::TimedOut);
  ULONGLONG took = ::GetTickCount64() - start;
  EXPECT_GE(took, 350u);
  EXPECT_LT(took, 2000u);
}

TEST_F(InstallWaitTest, TheAbortEventEndsTheWait) {
  bus.AddDevice(Spec(false));
  Enumerate();
  HANDLE abort = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread stopper([&]() {
    ::Sleep(200);
    ::SetEvent(abort);
  });
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(kvxusb::WaitWhileDeviceIsInstalling(set, &info, 30000, abort, 1000),
            DeviceInstallWait::Aborted);
  EXPECT_LT(::GetTickCount64() - start, 2000u);
  stopper.join();
  ::CloseHandle(abort);
}

TEST_F(InstallWaitTest, AnAnswerThatWaitingCannotImproveEndsTheWait) {
  bus.AddDevice(Spec(false));
  Enumerate();
  SP_DEVINFO_DATA unknown = info;
  unknown.DevInst = 0x7777;  // not in the set: the query fails with "invalid parameter"
  EXPECT_EQ(kvxusb::WaitWhileDeviceIsInstalling(set, &unknown, 30000, nullptr),
            DeviceInstallWait::NotChecked);
  EXPECT_EQ(kvxusb::WaitWhileDeviceIsInstalling(INVALID_HANDLE_VALUE, &info, 30000, nullptr),
            DeviceInstallWait::NotChecked);
}
