// The device-notification thread: its window's life, the manager calls each message leads to,
// suspend and resume, two managers side by side, and messages from careless senders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "manager/DeviceNotificationHandler.h"
#include "kvxusblb/testing/MockHidManager.h"

using simbus::SimHidBus;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

constexpr uint32_t kDeviceChange = 537;
constexpr uint32_t kPower = 536;

class DeviceNotificationTest : public ::testing::Test {
 protected:
  SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  NiceMock<MockHidManager> manager;
  CDeviceNotificationHandler handler;
  HWND window = nullptr;

  void SetUp() override {
    ON_CALL(manager, AddDevice(_, _)).WillByDefault(Return(0));
    ON_CALL(manager, RemoveDevice(_, _)).WillByDefault(Return(0));
    ASSERT_EQ(handler.StartUpThread(::GetModuleHandleW(nullptr), &manager), 1);
    window = handler.GetNotificationWindowHandle();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { EXPECT_EQ(handler.ShutDownThread(), 1); }

  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    EXPECT_NE(::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result), 0);
    return static_cast<LRESULT>(result);
  }
  // Opens a device the way a device object does and registers its handle on the window.
  HANDLE OpenAndRegister(SimHidBus::DeviceId device, HDEVNOTIFY* notification) {
    HANDLE handle = bus.CreateFileA(bus.Path(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    DEV_BROADCAST_HANDLE filter = {};
    filter.dbch_size = sizeof(filter);
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = handle;
    *notification = bus.RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return handle;
  }
};

simbus::SimDeviceSpec Microphone() { return simbus::ButtonDevice(0x0911, 0x2512, 8, 2, 2); }

}  // namespace

// ---- Life of the thread and its window ----------------------------------------------------------------

TEST_F(DeviceNotificationTest, TheWindowLivesOnItsOwnThreadAndRegistersBothInterfaceClasses) {
  EXPECT_TRUE(handler.IsRunning());
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_NE(::GetWindowThreadProcessId(window, nullptr), ::GetCurrentThreadId());
  char className[64] = {};
  ::GetClassNameA(window, className, sizeof(className));
  EXPECT_EQ(std::string(className).rfind("KVXUSB_", 0), 0u);
  EXPECT_EQ(std::string(className).size(), 43u);
  EXPECT_EQ(bus.NotificationRegistrationCount(), 2);

  size_t windows = CDeviceNotificationHandler::WindowCount();
  EXPECT_EQ(handler.ShutDownThread(), 1);
  EXPECT_FALSE(handler.IsRunning());
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(bus.NotificationRegistrationCount(), 0);
  EXPECT_EQ(CDeviceNotificationHandler::WindowCount(), windows - 1);
  EXPECT_EQ(handler.ShutDownThread(), 1);

  ASSERT_EQ(handler.StartUpThread(::GetModuleHandleW(nullptr), &manager), 1);  // restartable
  window = handler.GetNotificationWindowHandle();
  EXPECT_TRUE(::IsWindow(window));
}

TEST_F(DeviceNotificationTest, StartUpRefusesASecondStartAndAMissingManager) {
  EXPECT_EQ(handler.StartUpThread(::GetModuleHandleW(nullptr), &manager), 0);
  CDeviceNotificationHandler other;
  kvxtest::ClearLogRecords();
  EXPECT_EQ(other.StartUpThread(::GetModuleHandleW(nullptr), nullptr), 0);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "StartUpThread: invalid parameter"));
  EXPECT_EQ(other.GetNotificationWindowHandle(), nullptr);
}

// ---- Device arrival and removal -------------------------------------------------------------------------

TEST_F(DeviceNotificationTest, AnInterfaceArrivalSearchesOnTheNotificationThread) {
  DWORD calledOn = 0;
  EXPECT_CALL(manager, AddDevice(nullptr, kDeviceChange)).WillOnce(Invoke([&](void*, uint32_t) {
    calledOn = ::GetCurrentThreadId();
    return 0u;
  }));
  bus.Plug(Microphone());
  EXPECT_EQ(calledOn, ::GetWindowThreadProcessId(window, nullptr));
}

TEST_F(DeviceNotificationTest, AHandleArrivalCausesNoSearch) {
  EXPECT_CALL(manager, AddDevice(_, _)).Times(0);
  DEV_BROADCAST_HANDLE broadcast = {};
  broadcast.dbch_size = sizeof(broadcast);
  broadcast.dbch_devicetype = DBT_DEVTYP_HANDLE;
  EXPECT_EQ(Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&broadcast)), 1);
}

TEST_F(DeviceNotificationTest, ARemovalIsReportedForTheRegisteredHandle) {
  auto device = bus.AddDevice(Microphone());
  HDEVNOTIFY notification = nullptr;
  HANDLE handle = OpenAndRegister(device, &notification);
  ASSERT_NE(notification, nullptr);
  EXPECT_CALL(manager, RemoveDevice(handle, kDeviceChange)).WillOnce(Return(0));
  EXPECT_CALL(manager, AddDevice(_, _)).Times(0);
  bus.Unplug(device);
  bus.UnregisterDeviceNotification(notification);
  bus.CloseHandle(handle);
}

TEST_F(DeviceNotificationTest, PostedNotificationsArriveAfterThePlugReturned) {
  HANDLE searched = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_CALL(manager, AddDevice(nullptr, kDeviceChange)).WillOnce(Invoke([&](void*, uint32_t) {
    ::SetEvent(searched);
    return 0u;
  }));
  bus.SetDelivery(simbus::Delivery::Post);
  bus.Plug(Microphone());
  EXPECT_EQ(::WaitForSingleObject(searched, 5000), WAIT_OBJECT_0);
  ::CloseHandle(searched);
}

// ---- Suspend and resume --------------------------------------------------------------------------------

TEST_F(DeviceNotificationTest, ArrivalsWaitForTheResumeAfterASuspend) {
  ::testing::InSequence order;
  EXPECT_CALL(manager, RemoveDevice(nullptr, kPower));
  EXPECT_CALL(manager, AddDevice(nullptr, kPower)).Times(2);  // both resume messages
  bus.Suspend();
  EXPECT_TRUE(handler.IsSuspended());
  bus.Plug(Microphone());  // ignored while suspended
  bus.Resume(true);
  EXPECT_FALSE(handler.IsSuspended());
}

TEST_F(DeviceNotificationTest, AWakeWithoutAUserStillBringsTheDevicesBack) {
  ::testing::InSequence order;
  EXPECT_CALL(manager, RemoveDevice(nullptr, kPower));
  EXPECT_CALL(manager, AddDevice(nullptr, kPower)).Times(1);
  EXPECT_CALL(manager, AddDevice(nullptr, kDeviceChange)).Times(1);
  bus.Suspend();
  bus.Resume(false);
  EXPECT_FALSE(handler.IsSuspended());
  bus.Plug(Microphone());
  bus.Resume(false);  // no suspend before it: nothing to bring back
}

TEST_F(DeviceNotificationTest, ARegistrationEndsTheSuspendedState) {
  EXPECT_CALL(manager, RegisterDevice(reinterpret_cast<void*>(0x1234))).WillOnce(Return(0));
  bus.Suspend();
  EXPECT_EQ(Send(WM_APPEVENT_REGISTERDEVICE, 0x1234, 0), 0);
  EXPECT_FALSE(handler.IsSuspended());
}

// ---- The library's own messages -------------------------------------------------------------------------

TEST_F(DeviceNotificationTest, PrivateMessagesReachTheManager) {
  EXPECT_CALL(manager, AddDevice(nullptr, kDeviceChange)).WillOnce(Return(0));
  EXPECT_CALL(manager, SimulateButtonEvent(7u, 9u)).WillOnce(Return(0));
  EXPECT_CALL(manager, RegisterDevice(reinterpret_cast<void*>(0x88))).WillOnce(Return(0));
  EXPECT_EQ(Send(WM_APPEVENT_REENUMERATE_DEVICES, 0, 0), 1);
  EXPECT_EQ(Send(WM_APPEVENT_SIMULATE_BUTTON, 7, 9), 1);
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(Send(WM_APPEVENT_REGISTERDEVICE, 0x88, 300), 0);
  EXPECT_GE(::GetTickCount64() - start, 250u);  // the requested delay
}

TEST_F(DeviceNotificationTest, TheRegistrationDelayIsCapped) {
  EXPECT_CALL(manager, RegisterDevice(_)).WillOnce(Return(0));
  ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(Send(WM_APPEVENT_REGISTERDEVICE, 0x88, static_cast<LPARAM>(-1)), 0);
  EXPECT_LT(::GetTickCount64() - start, CDeviceNotificationHandler::kMaxRegisterDelayMs + 1500);
}

TEST_F(DeviceNotificationTest, AThrowingManagerIsLoggedAndTheWindowGoesOn) {
  EXPECT_CALL(manager, AddDevice(_, _))
      .WillOnce(::testing::Throw(std::runtime_error("boom")))
      .WillOnce(Return(0));
  EXPECT_CALL(manager, SimulateButtonEvent(_, _)).WillOnce(::testing::Throw(std::runtime_error("x")));
  kvxtest::ClearLogRecords();
  EXPECT_EQ(Send(WM_APPEVENT_REENUMERATE_DEVICES, 0, 0), 1);
  EXPECT_EQ(Send(WM_APPEVENT_SIMULATE_BUTTON, 1, 0), 1);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Exception in CDeviceNotificationHandler::RegisterDevice"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Exception in CDeviceNotificationHandler::SimulateButtonEvent"));
  EXPECT_EQ(Send(WM_APPEVENT_REENUMERATE_DEVICES, 0, 0), 1);
}

// ---- Careless senders -------------------------------------------------------------------------------------

TEST_F(DeviceNotificationTest, GarbageMessagesNeitherCrashNorEndTheWindow) {
  EXPECT_CALL(manager, AddDevice(_, _)).Times(0);
  EXPECT_CALL(manager, RemoveDevice(_, _)).Times(0);
  DEV_BROADCAST_HDR empty = {};
  DEV_BROADCAST_HDR truncatedHandle = {};
  truncatedHandle.dbch_size = sizeof(DEV_BROADCAST_HDR);
  truncatedHandle.dbch_devicetype = DBT_DEVTYP_HANDLE;
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {"arrival without a broadcast", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0},
      {"arrival pointing at no memory", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0x10},
      {"removal pointing at no memory", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0x7FF0},
      {"arrival of size zero", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&empty)},
      {"handle removal cut short", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
       reinterpret_cast<LPARAM>(&truncatedHandle)},
      {"unknown device event", WM_DEVICECHANGE, 0x7777, 0x10},
      {"unknown power event", WM_POWERBROADCAST, 0x5555, 0},
      {"close request", WM_CLOSE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.message, c.wParam, c.lParam);
    EXPECT_TRUE(::IsWindow(window));
  }
  // A quit posted by someone else does not end the thread either.
  ::PostMessageW(window, WM_QUIT, 0, 0);
  ::PostThreadMessageW(::GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
  // Posted messages come in order: this one is handled after both quits.
  HANDLE handled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_CALL(manager, SimulateButtonEvent(3u, 0u)).WillOnce(Invoke([&](uint64_t, uint64_t) {
    ::SetEvent(handled);
    return 0u;
  }));
  ::PostMessageW(window, WM_APPEVENT_SIMULATE_BUTTON, 3, 0);
  EXPECT_EQ(::WaitForSingleObject(handled, 5000), WAIT_OBJECT_0);
  ::CloseHandle(handled);
  EXPECT_TRUE(handler.IsRunning());
  EXPECT_TRUE(::IsWindow(window));
}

// ---- Several managers -------------------------------------------------------------------------------------

TEST_F(DeviceNotificationTest, TwoManagersGetTwoWindowsAndOnlyTheirOwnRemovals) {
  NiceMock<MockHidManager> otherManager;
  auto other = std::make_unique<CDeviceNotificationHandler>();
  ASSERT_EQ(other->StartUpThread(::GetModuleHandleW(nullptr), &otherManager), 1);
  HWND otherWindow = other->GetNotificationWindowHandle();
  char first[64] = {}, second[64] = {};
  ::GetClassNameA(window, first, sizeof(first));
  ::GetClassNameA(otherWindow, second, sizeof(second));
  EXPECT_STRNE(first, second);

  auto device = bus.AddDevice(Microphone());
  HDEVNOTIFY notification = nullptr;
  HANDLE handle = OpenAndRegister(device, &notification);  // on the first window only
  EXPECT_CALL(manager, RemoveDevice(handle, kDeviceChange)).WillOnce(Return(0));
  EXPECT_CALL(otherManager, RemoveDevice(_, _)).Times(0);
  bus.Unplug(device);
  ::testing::Mock::VerifyAndClearExpectations(&otherManager);

  size_t windows = CDeviceNotificationHandler::WindowCount();
  other.reset();  // destroyed while running: it stops its thread first
  EXPECT_EQ(CDeviceNotificationHandler::WindowCount(), windows - 1);
  EXPECT_FALSE(::IsWindow(otherWindow));

  NiceMock<MockHidManager> thirdManager;
  CDeviceNotificationHandler third;
  ASSERT_EQ(third.StartUpThread(::GetModuleHandleW(nullptr), &thirdManager), 1);
  EXPECT_CALL(thirdManager, AddDevice(nullptr, kDeviceChange)).WillOnce(Return(0));
  EXPECT_CALL(manager, AddDevice(nullptr, kDeviceChange)).WillOnce(Return(0));
  bus.Plug(Microphone());
  bus.UnregisterDeviceNotification(notification);
  bus.CloseHandle(handle);
}

TEST(DeviceNotificationLimit, TheWindowTableHoldsAtMostItsSize) {
  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  NiceMock<MockHidManager> manager;
  std::vector<std::unique_ptr<CDeviceNotificationHandler>> handlers;
  size_t started = CDeviceNotificationHandler::WindowCount();
  while (started < CDeviceNotificationHandler::kMaxWindows) {
    handlers.push_back(std::make_unique<CDeviceNotificationHandler>());
    ASSERT_EQ(handlers.back()->StartUpThread(::GetModuleHandleW(nullptr), &manager), 1);
    ++started;
  }
  CDeviceNotificationHandler oneTooMany;
  EXPECT_EQ(oneTooMany.StartUpThread(::GetModuleHandleW(nullptr), &manager), 0);
  EXPECT_EQ(oneTooMany.GetNotificationWindowHandle(), nullptr);
  EXPECT_EQ(oneTooMany.ShutDownThread(), 1);
  handlers.pop_back();
  EXPECT_EQ(oneTooMany.StartUpThread(::GetModuleHandleW(nullptr), &manager), 1);
}
