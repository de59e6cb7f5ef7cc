// CHidManager and the threads inside its callback: no callback runs after Close returns, a
// callback may close the manager, a device unplugged while its reader is inside the callback
// neither crashes nor deadlocks, and a recorder that never answers holds the manager's lock
// only for the bounded time of one read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "hid_manager_fixture.h"
#include "kvxusblb/testing/Watchdog.h"

namespace managertest {
namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using kvxtest::Watchdog;
using std::chrono::milliseconds;

// A hook that holds the first button message of a reader thread inside the callback until the
// test lets it go.
struct HeldCallback {
  HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> held{false};
  std::atomic<int> running{0};

  ~HeldCallback() {
    CloseHandle(inside);
    CloseHandle(release);
  }
  std::function<void(const Event&)> Hook() {
    return [this](const Event& e) {
      running++;
      if (e.uMsg == KVXUSB_MSG_BUTTON && !held.exchange(true)) {
        SetEvent(inside);
        WaitForSingleObject(release, 20000);
      }
      running--;
    };
  }
};

TEST_F(ManagerBench, NoCallbackRunsAfterCloseReturns) {
  struct Case {
    const char* name;
    DWORD holdMs;  // how long the reader stays inside the callback after Close began
  };
  // 300 ms: the reader answers the device's shut-down in time; 5500 ms: the device gives up
  // waiting for it and the manager's own wait is what keeps the callback from running late.
  for (const Case& c : {Case{"short", 300}, Case{"longer than the device waits", 5500}}) {
    manager = std::make_unique<CHidManager>(BenchOptions());
    auto pedal = bus.AddDevice(FootSwitchSpec());
    ASSERT_EQ(OpenAndActivate(), ERR_NONE) << c.name;
    HeldCallback held;
    std::atomic<bool> closeReturned{false};
    std::atomic<int> lateCalls{0};
    events.hook = [&, inner = held.Hook()](const Event& e) {
      if (closeReturned) lateCalls++;
      inner(e);
      if (closeReturned) lateCalls++;
    };
    bus.PushInputReport(pedal, PedalReport(1));
    ASSERT_EQ(WaitForSingleObject(held.inside, kWaitMs), WAIT_OBJECT_0) << c.name;

    std::thread releaser([&] {
      Sleep(c.holdMs);
      SetEvent(held.release);
    });
    {
      Watchdog watchdog(milliseconds(30000), "Close while a callback runs");
      EXPECT_EQ(manager->Close(0), ERR_NONE) << c.name;
    }
    EXPECT_EQ(held.running.load(), 0) << c.name << ": a callback was still running";
    closeReturned = true;
    releaser.join();

    // Nothing reaches the callback any more, whatever the device or the window are told.
    bus.PushInputReport(pedal, PedalReport(0));
    bus.PushInputReport(pedal, PedalReport(2));
    SendToNotificationWindow(WM_APPEVENT_SIMULATE_BUTTON, 5, 0);
    Sleep(300);
    EXPECT_EQ(lateCalls.load(), 0) << c.name;
    events.hook = nullptr;
    manager.reset();
    bus.Unplug(pedal);
    events.Take();
  }
}

TEST_F(ManagerBench, ACallbackMayCloseTheManager) {
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  std::atomic<HidManagerError> closed{0xFFFF};
  events.hook = [&](const Event& e) {
    if (e.uMsg == KVXUSB_MSG_BUTTON) closed = manager->Close(0);
  };
  Watchdog watchdog(milliseconds(10000), "Close from inside the callback");
  EXPECT_EQ(SendToNotificationWindow(WM_APPEVENT_SIMULATE_BUTTON, 4, 0), 1);
  EXPECT_EQ(closed.load(), ERR_NONE);
  EXPECT_FALSE(manager->IsOpened());
  events.hook = nullptr;
  EXPECT_EQ(OpenAndActivate(), ERR_NONE) << "the manager opens again";
}

TEST_F(ManagerBench, UnpluggingADeviceWhoseReaderIsInsideTheCallbackNeitherCrashesNorDeadlocks) {
  struct Case {
    const char* name;
    DWORD holdMs;
  };
  for (const Case& c : {Case{"released soon", 200}, Case{"released after the device gave up", 5500}}) {
    manager = std::make_unique<CHidManager>(BenchOptions());
    auto pedal = bus.AddDevice(FootSwitchSpec(6212));
    auto other = bus.AddDevice(FootSwitchSpec(6213));
    ASSERT_EQ(OpenAndActivate(), ERR_NONE) << c.name;
    HeldCallback held;
    events.hook = held.Hook();
    bus.PushInputReport(pedal, PedalReport(1));
    ASSERT_EQ(WaitForSingleObject(held.inside, kWaitMs), WAIT_OBJECT_0) << c.name;

    Watchdog watchdog(milliseconds(40000), "unplug while the reader is inside the callback");
    bus.SetDelivery(simbus::Delivery::Post);
    bus.Unplug(pedal);
    Sleep(c.holdMs);
    SetEvent(held.release);
    EXPECT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED, 256, nullptr, 20000)) << c.name;
    bus.SetDelivery(simbus::Delivery::Send);
    EXPECT_EQ(manager->GetNumHidDevices(0), 1u) << c.name;
    events.hook = nullptr;
    events.Take();
    EXPECT_TRUE(PedalAnswers(other)) << c.name << ": the other device goes on";
    manager.reset();
    bus.Unplug(other);
    events.Take();
  }
}

TEST_F(ManagerBench, ARecorderThatNeverAnswersHoldsTheManagerOnlyForOneBoundedRead) {
  bus.AddDevice(RecorderButtonSpec(9220, L"A1B2C3D4"));
  bus.AddDevice(RecorderCommandSpec(9220, L"A1B2C3D4"));  // never answers
  ASSERT_EQ(OpenManager(), ERR_NONE);
  ASSERT_EQ(manager->GetNumHidDevices(0), 1u);

  Watchdog watchdog(milliseconds(30000), "a command without an answer");
  Clock::time_point start = Clock::now();
  auto other = std::async(std::launch::async, [&] {
    Sleep(100);
    return manager->GetNumHidDevices(0);
  });
  EXPECT_EQ(manager->SetCommandMode(0, 210), ERR_READ_REPORT);
  long long elapsed = MillisecondsSince(start);
  EXPECT_LT(elapsed, 9000) << "the status read is bounded";
  EXPECT_EQ(other.get(), 1u) << "a caller waiting for the lock gets it afterwards";
}

}  // namespace
}  // namespace managertest
