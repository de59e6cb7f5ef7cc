// CHidManager on the simulated HID bus: the status-code rules, instance numbers, arrival,
// removal, suspend and resume, the arrival record, the device limit, activation of devices
// that arrive later, the simulated button event, the registry settings of device types and
// the manager's own checks of its callers' arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "hid_manager_fixture.h"

namespace managertest {
namespace {

using Operation = std::function<HidManagerError(CHidManager&, uint32_t hidDevId)>;

struct NamedOperation {
  const char* name;
  Operation run;
};

// Operations that act on devices, each with the selector it is given.
const std::vector<NamedOperation>& DeviceOperations() {
  static const std::vector<NamedOperation> operations = {
      {"GetZMRNumber", [](CHidManager& m, uint32_t id) {
         uint16_t n = 0;
         return m.GetZMRNumber(id, &n);
       }},
      {"SetZMRNumber", [](CHidManager& m, uint32_t id) { return m.SetZMRNumber(id, 5); }},
      {"GetSerialNumber", [](CHidManager& m, uint32_t id) {
         char text[25] = {};
         return m.GetSerialNumber(id, text, sizeof(text));
       }},
      {"SetSerialNumber", [](CHidManager& m, uint32_t id) { return m.SetSerialNumber(id, "1"); }},
      {"AssignButtonToEvent", [](CHidManager& m, uint32_t id) {
         return m.AssignButtonToEvent(id, ConfigButtons{1}, ConfigEvents{1});
       }},
      {"GetButtonEvent", [](CHidManager& m, uint32_t id) {
         ConfigEvents e{};
         return m.GetButtonEvent(id, ConfigButtons{1}, &e);
       }},
      {"GetDeviceStatus", [](CHidManager& m, uint32_t id) {
         _KVXUSB_DeviceStatus s{};
         return m.GetDeviceStatus(id, &s);
       }},
      {"GetDeviceConfiguration", [](CHidManager& m, uint32_t id) {
         _KVXUSB_DeviceConfiguration c{};
         return m.GetDeviceConfiguration(id, &c);
       }},
      {"SetTrackballSensitivity", [](CHidManager& m, uint32_t id) {
         return m.SetTrackballSensitivity(id, TRACKBALL_SENSITIVITY_DEFAULT);
       }},
      {"GetDeviceInfoFromId", [](CHidManager& m, uint32_t id) {
         _KVXUSB_DeviceInfo info{};
         return m.GetDeviceInfoFromId(id, &info);
       }},
      {"TransferSettings", [](CHidManager& m, uint32_t id) {
         uint8_t block[64] = {};
         return m.TransferSettings(id, 1, block);
       }},
  };
  return operations;
}

// Operations that only report the opened state when no device is selected.
const std::vector<NamedOperation>& QuietOperations() {
  static const std::vector<NamedOperation> operations = {
      {"SetLED", [](CHidManager& m, uint32_t id) { return m.SetLED(id, 0, 0, 1); }},
      {"SetLedMode", [](CHidManager& m, uint32_t id) { return m.SetLedMode(id, 101); }},
      {"DisplayState", [](CHidManager& m, uint32_t id) { return m.DisplayState(id, 6); }},
      {"SetCommandMode", [](CHidManager& m, uint32_t id) { return m.SetCommandMode(id, 202); }},
      {"SetKeyboardMode", [](CHidManager& m, uint32_t id) { return m.SetKeyboardMode(id, 1); }},
      {"Activate", [](CHidManager& m, uint32_t id) { return m.Activate(id, 0); }},
      {"Deactivate", [](CHidManager& m, uint32_t id) { return m.Deactivate(id); }},
      {"RegisterDevice", [](CHidManager& m, uint32_t) { return m.RegisterDevice(nullptr); }},
      {"RemoveDevice", [](CHidManager& m, uint32_t) {
         return m.RemoveDevice(nullptr, KVXUSB_SOURCE_DEVICE_CHANGE);
       }},
      {"AddDevice", [](CHidManager& m, uint32_t) {
         return m.AddDevice(nullptr, KVXUSB_SOURCE_DEVICE_CHANGE);
       }},
      {"SimulateButtonEvent", [](CHidManager& m, uint32_t) { return m.SimulateButtonEvent(1, 0); }},
      {"GetDirectMode", [](CHidManager& m, uint32_t) {
         uint32_t on = 0;
         return m.GetDirectMode(&on);
       }},
      {"GetDeviceInfo", [](CHidManager& m, uint32_t) {
         _KVXUSB_DeviceInfo info{};
         return m.GetDeviceInfo(0, &info);
       }},
      {"AssignButtonToMessage",
       [](CHidManager& m, uint32_t id) { return m.AssignButtonToMessage(id, 1, 4, 0); }},
  };
  return operations;
}

// ---- Before Open, and the selectors of Open and Close -------------------------------------------

TEST_F(ManagerBench, EveryDeviceOperationAnswers13BeforeOpenAndAfterClose) {
  bus.AddDevice(FootSwitchSpec());
  auto check = [&](const char* when) {
    for (const auto* table : {&DeviceOperations(), &QuietOperations()}) {
      for (const NamedOperation& op : *table) {
        EXPECT_EQ(op.run(*manager, 0), ERR_NOT_OPENED) << op.name << " " << when;
      }
    }
    EXPECT_EQ(manager->Close(0), ERR_NOT_OPENED) << when;
  };
  check("before Open");
  ASSERT_EQ(OpenManager(), ERR_NONE);
  ASSERT_EQ(manager->Close(0), ERR_NONE);
  check("after Close");
}

TEST_F(ManagerBench, OpenWithASelectorAnswers16ButStartsTheNotificationThread) {
  bus.AddDevice(FootSwitchSpec());
  EXPECT_EQ(OpenManager(5), ERR_INVALID_DEVICE_ID);
  EXPECT_NE(manager->NotificationWindow(), nullptr);
  EXPECT_FALSE(manager->IsOpened());
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  EXPECT_EQ(OpenManager(0), ERR_NONE);
  EXPECT_EQ(manager->GetNumHidDevices(0), 1u);
}

TEST_F(ManagerBench, CloseWithASelectorAnswers16AndTheManagerStaysUsable) {
  auto pedal = bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  EXPECT_EQ(manager->Close(7), ERR_INVALID_DEVICE_ID);
  EXPECT_TRUE(manager->IsOpened());
  EXPECT_EQ(manager->GetNumHidDevices(0), 1u);
  EXPECT_TRUE(PedalAnswers(pedal));
}

TEST_F(ManagerBench, AFirstOpenWithoutAModuleInstanceSearchesNothing) {
  bus.AddDevice(FootSwitchSpec());
  EXPECT_EQ(manager->Open(0, events.CallbackValue(), nullptr, 1, events.Context(),
                          ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL, DOLVANE4_SUPPORT_ALL),
            ERR_NOT_OPENED);
  EXPECT_FALSE(manager->IsOpened());
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
}

// ---- Selectors that match nothing, and combined results -----------------------------------------

TEST_F(ManagerBench, ASelectorThatMatchesNothingGives30OutsideTheInstanceRangeElse16) {
  bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenManager(), ERR_NONE);
  struct Case {
    uint32_t selector;
    HidManagerError expected;
  };
  const Case cases[] = {{5000, ERR_OUT_OF_RANGE}, {255, ERR_OUT_OF_RANGE},
                        {256 + 1, ERR_INVALID_DEVICE_ID}, {300, ERR_INVALID_DEVICE_ID},
                        {1999, ERR_INVALID_DEVICE_ID},    {2000, ERR_OUT_OF_RANGE},
                        {MakeDevId(kMaker, 9999), ERR_OUT_OF_RANGE}};
  for (const Case& c : cases) {
    for (const NamedOperation& op : DeviceOperations()) {
      EXPECT_EQ(op.run(*manager, c.selector), c.expected) << op.name << " " << c.selector;
    }
  }
}

TEST_F(ManagerBench, SelectedDevicesCombineTheirResults) {
  // Two foot switches (6213, 6214) with scripted answers to SetZMRNumber.
  struct Case {
    const char* name;
    HidManagerError first;
    HidManagerError second;
    uint32_t selector;  // 0, 1: the first device's instance, 2: the second's, 3: type code
    HidManagerError expected;
  };
  const Case cases[] = {
      {"none failed", ERR_NONE, ERR_NONE, 0, ERR_NONE},
      {"one of two failed", ERR_NONE, ERR_DEVICE_BUSY, 0, ERR_DEVICES_PARTLY_FAILED},
      {"both failed", ERR_WRITE_REPORT, ERR_DEVICE_BUSY, 0, ERR_ALL_DEVICES_FAILED},
      {"both failed, chosen by type", ERR_WRITE_REPORT, ERR_WRITE_REPORT, 3,
       ERR_ALL_DEVICES_FAILED},
      {"the single selected device's own status", ERR_NONE, ERR_DEVICE_BUSY, 2, ERR_DEVICE_BUSY},
      {"the single selected device succeeded", ERR_NONE, ERR_DEVICE_BUSY, 1, ERR_NONE},
  };
  for (const Case& c : cases) {
    ScriptBook::Instance().Set(6213, DeviceScript{c.first});
    ScriptBook::Instance().Set(6214, DeviceScript{c.second});
    manager = std::make_unique<CHidManager>(BenchOptions());
    auto a = bus.AddDevice(FootSwitchSpec(6213));
    auto b = bus.AddDevice(FootSwitchSpec(6214));
    ASSERT_EQ(OpenManager(), ERR_NONE) << c.name;
    std::vector<uint32_t> instances = Instances();
    ASSERT_EQ(instances.size(), 2u) << c.name;
    uint32_t selector = c.selector == 1 ? instances[0] : c.selector == 2 ? instances[1] : c.selector;
    EXPECT_EQ(manager->SetZMRNumber(selector, 7), c.expected) << c.name;
    manager.reset();
    bus.Unplug(a);
    bus.Unplug(b);
  }
}

TEST_F(ManagerBench, GetOperationsAnswerFromTheFirstDeviceThatSucceeds) {
  ScriptBook::Instance().Set(6213, DeviceScript{ERR_NONE, ERR_DEVICE_BUSY, 0});
  ScriptBook::Instance().Set(6214, DeviceScript{ERR_NONE, ERR_NONE, 4242});
  bus.AddDevice(FootSwitchSpec(6213));
  bus.AddDevice(FootSwitchSpec(6214));
  ASSERT_EQ(OpenManager(), ERR_NONE);
  uint16_t number = 0;
  EXPECT_EQ(manager->GetZMRNumber(0, &number), ERR_NONE);
  EXPECT_EQ(number, 4242);
  EXPECT_EQ(manager->GetZMRNumber(Instances()[0], &number), ERR_DEVICE_BUSY);
}

TEST_F(ManagerBench, ActivationReportsAFailureOfTheMainListEvenWithTheOtherListEmpty) {
  ScriptBook::Instance().Set(6213, DeviceScript{ERR_NONE, ERR_NONE, 0, true});
  bus.AddDevice(FootSwitchSpec(6213));
  ASSERT_EQ(OpenManager(), ERR_NONE);
  EXPECT_EQ(manager->Activate(0, 0), ERR_ALL_DEVICES_FAILED);
  EXPECT_FALSE(manager->IsActive());
  bus.AddDevice(FootSwitchSpec(6214));
  manager = std::make_unique<CHidManager>(BenchOptions());
  ASSERT_EQ(OpenManager(), ERR_NONE);
  EXPECT_EQ(manager->Activate(0, 0), ERR_DEVICES_PARTLY_FAILED);
  EXPECT_TRUE(manager->IsActive());
}

// ---- Instance numbers ----------------------------------------------------------------------------

TEST_F(ManagerBench, InstanceNumbersStartAt256AndAreNeverHandedOutTwice) {
  auto first = bus.AddDevice(FootSwitchSpec(6212));
  auto second = bus.AddDevice(FootSwitchSpec(6213));
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  EXPECT_EQ(Instances(), (std::vector<uint32_t>{256, 257}));

  bus.Unplug(first);
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED, 256));
  bus.Plug(FootSwitchSpec(6214));
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, 258));
  EXPECT_EQ(Instances(), (std::vector<uint32_t>{257, 258}));

  // A device plugged in again is a new device.
  bus.Unplug(second);
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED, 257));
  bus.Replug(second);
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, 259));
  EXPECT_EQ(Instances(), (std::vector<uint32_t>{258, 259}));

  // A new session of the same manager keeps counting.
  ASSERT_EQ(manager->Close(0), ERR_NONE);
  ASSERT_EQ(OpenManager(), ERR_NONE);
  EXPECT_EQ(Instances(), (std::vector<uint32_t>{260, 261}));
}

// ---- Arrival, removal, suspend, resume -------------------------------------------------------------

TEST_F(ManagerBench, ArrivalAndRemovalReachTheCallbackWithTheCallersContext) {
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  auto pedal = bus.Plug(FootSwitchSpec());
  Event arrival;
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, 0, &arrival));
  EXPECT_EQ(arrival.instance, 256u);
  EXPECT_EQ(arrival.devId, MakeDevId(kMaker, kFootSwitch));
  EXPECT_EQ(arrival.context, events.Context());
  EXPECT_EQ(arrival.param2, 0u);  // no arrival record unless asked for
  EXPECT_TRUE(PedalAnswers(pedal)) << "a device that arrives while active is activated";

  bus.Unplug(pedal);
  Event removal;
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED, 256, &removal));
  EXPECT_EQ(removal.context, events.Context());
  EXPECT_EQ(removal.param2, 0u);
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  EXPECT_EQ(bus.OpenHandleCount(pedal), 0);
}

TEST_F(ManagerBench, ADirectSearchGivesArrivalCode40ForADeviceChangeAnd42ForAPowerEvent) {
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  struct Case {
    uint32_t source;
    uint64_t code;
  };
  const Case cases[] = {{KVXUSB_SOURCE_DEVICE_CHANGE, KVXUSB_CONNECT_ARRIVED},
                        {KVXUSB_SOURCE_POWER, KVXUSB_CONNECT_ARRIVED_AFTER_RESUME}};
  USHORT product = 6212;
  for (const Case& c : cases) {
    bus.AddDevice(FootSwitchSpec(product++));  // present, but no arrival message
    EXPECT_EQ(manager->AddDevice(nullptr, c.source), ERR_NONE);
    Event arrival;
    ASSERT_TRUE(events.WaitFor(
        [](const Event& e) { return e.uMsg == KVXUSB_MSG_DEVICE_CHANGE; }, &arrival));
    EXPECT_EQ(arrival.param1, c.code) << c.source;
    events.Take();
  }
}

TEST_F(ManagerBench, SuspendRemovesEveryDeviceWith43AndResumeFindsThemAgainWith42) {
  auto a = bus.AddDevice(FootSwitchSpec(6212));
  bus.AddDevice(FootSwitchSpec(6213));
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  bus.Suspend();
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED_FOR_SUSPEND, 256));
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_REMOVED_FOR_SUSPEND, 257));
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  EXPECT_EQ(bus.OpenHandleCount(), 0);

  // Arrivals are ignored while suspended.
  bus.Plug(FootSwitchSpec(6214));
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);

  events.Take();
  bus.Resume();
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED_AFTER_RESUME, 258));
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED_AFTER_RESUME, 259));
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED_AFTER_RESUME, 260));
  EXPECT_EQ(Instances(), (std::vector<uint32_t>{258, 259, 260}));
  EXPECT_TRUE(PedalAnswers(a)) << "devices found after the resume are active again";
}

TEST_F(ManagerBench, TheArrivalRecordCarriesTheDescriptionAndTheDeviceCountWhenEnabled) {
  bus.AddDevice(FootSwitchSpec(6212));
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  ASSERT_EQ(manager->EnableDeviceConnectedWithDeviceInfo(1), ERR_NONE);
  int32_t enabled = 0;
  EXPECT_EQ(manager->GetDeviceConnectedWithDeviceInfoEnabled(&enabled), ERR_NONE);
  EXPECT_EQ(enabled, 1);

  bus.Plug(FootSwitchSpec(6213));
  Event arrival;
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, 257, &arrival));
  ASSERT_TRUE(arrival.hasArrival);
  EXPECT_EQ(arrival.arrival.Description.dwDevInstance, 257u);
  EXPECT_EQ(arrival.arrival.wNumberOfDevices, 2);
  EXPECT_EQ(arrival.arrival.wPadding, 0);

  ASSERT_EQ(manager->EnableDeviceConnectedWithDeviceInfo(0), ERR_NONE);
  bus.Plug(FootSwitchSpec(6214));
  ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, 258, &arrival));
  EXPECT_FALSE(arrival.hasArrival);
  EXPECT_EQ(arrival.param2, 0u);
}

// ---- The device limit ----------------------------------------------------------------------------

TEST_F(ManagerBench, TheListHoldsAtMost30DevicesAndTheRestAreClosed) {
  std::vector<simbus::SimHidBus::DeviceId> ids;
  for (int i = 0; i < 31; ++i) ids.push_back(bus.AddDevice(FootSwitchSpec(6212 + i % 6)));
  kvxtest::ClearLogRecords();
  ASSERT_EQ(OpenManager(), ERR_NONE);
  EXPECT_EQ(manager->GetNumHidDevices(0), 30u);
  EXPECT_TRUE(kvxtest::LogContains("", "hid devices limit reached!"));
  int open = 0;
  for (auto id : ids) open += bus.OpenHandleCount(id) > 0 ? 1 : 0;
  EXPECT_EQ(open, 30) << "the refused device keeps no handle open";
  // The refused device did not use up an instance number.
  std::vector<uint32_t> instances = Instances();
  ASSERT_EQ(instances.size(), 30u);
  EXPECT_EQ(instances.back(), 256u + 29);
}

// ---- Activation and devices that arrive later ----------------------------------------------------

TEST_F(ManagerBench, ADeviceThatArrivesLaterIsActivatedExactlyWhenTheManagerIsActive) {
  struct Case {
    const char* name;
    std::function<HidManagerError(CHidManager&)> before;
    bool active;
  };
  const Case cases[] = {
      {"after Activate(0)", [](CHidManager& m) { return m.Activate(0, 0); }, true},
      {"after Activate(1): the selector names no foot switch",
       [](CHidManager& m) { return m.Activate(1, 0); }, false},
      {"after Deactivate", [](CHidManager& m) {
         m.Activate(0, 0);
         return m.Deactivate(0);
       }, false},
      {"without Activate", [](CHidManager&) { return ERR_NONE; }, false},
  };
  for (const Case& c : cases) {
    manager = std::make_unique<CHidManager>(BenchOptions());
    ASSERT_EQ(OpenManager(), ERR_NONE);
    ASSERT_EQ(c.before(*manager), ERR_NONE) << c.name;
    auto pedal = bus.Plug(FootSwitchSpec());
    Event arrival;
    ASSERT_TRUE(events.WaitForConnect(KVXUSB_CONNECT_ARRIVED, 0, &arrival)) << c.name;
    events.Take();
    // A device that stays inactive is asked only briefly.
    EXPECT_EQ(PedalAnswers(pedal, c.active ? 50 : 5), c.active) << c.name;
    manager.reset();
    bus.Unplug(pedal);
    events.Take();
  }
}

TEST_F(ManagerBench, ActivationStateFollowsActivateDeactivateAndClose) {
  bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenManager(), ERR_NONE);
  EXPECT_FALSE(manager->IsActive());
  ASSERT_EQ(manager->Activate(1, 0), ERR_NONE);  // selects no device: nothing failed
  EXPECT_TRUE(manager->IsActive());
  EXPECT_EQ(manager->ActivationSelector(), 1u);
  ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
  EXPECT_EQ(manager->ActivationSelector(), 0u);
  ASSERT_EQ(manager->Activate(256, 0), ERR_NONE);
  EXPECT_EQ(manager->ActivationSelector(), 0u) << "only 0 and 1 become the selector";
  ASSERT_EQ(manager->Activate(1, 0), ERR_NONE);
  ASSERT_EQ(manager->Deactivate(0), ERR_NONE);
  EXPECT_FALSE(manager->IsActive());
  EXPECT_EQ(manager->ActivationSelector(), 0u);
  ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
  ASSERT_EQ(manager->Close(0), ERR_NONE);
  EXPECT_FALSE(manager->IsActive()) << "a new session starts inactive";
}

TEST_F(ManagerBench, ActivateWithoutACallbackKeepsTheOneGivenToOpen) {
  auto pedal = bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenManager(), ERR_NONE);
  ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
  ASSERT_TRUE(PedalAnswers(pedal));
  for (const Event& e : events.Messages()) EXPECT_EQ(e.context, events.Context());
}

// A second callback for selected devices only: those devices report to it, with the context of
// Open, the others keep the stored callback.
uint64_t g_otherCallbackCalls = 0;
uint64_t g_otherCallbackContext = 0;
uint64_t OtherCallback(uint32_t, uint32_t, uint32_t uMsg, uint64_t, uint64_t, uint64_t context) {
  if (uMsg == KVXUSB_MSG_BUTTON) {
    ++g_otherCallbackCalls;
    g_otherCallbackContext = context;
  }
  return 0;
}

TEST_F(ManagerBench, ACallbackGivenForSelectedDevicesServesOnlyThem) {
  g_otherCallbackCalls = 0;
  auto first = bus.AddDevice(FootSwitchSpec(6212));
  auto second = bus.AddDevice(FootSwitchSpec(6213));
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  ASSERT_EQ(manager->Activate(257, HidDeviceCallbackToValue(&OtherCallback)), ERR_NONE);
  ASSERT_TRUE(PedalAnswers(first));
  bus.PushInputReport(second, PedalReport(1));
  bus.PushInputReport(second, PedalReport(0));
  for (int i = 0; i < 100 && g_otherCallbackCalls == 0; ++i) Sleep(20);
  EXPECT_GT(g_otherCallbackCalls, 0u);
  EXPECT_EQ(g_otherCallbackContext, events.Context());
  for (const Event& e : events.Messages()) EXPECT_EQ(e.instance, 256u);
}

// ---- The simulated button event -------------------------------------------------------------------

TEST_F(ManagerBench, TheSimulatedButtonEventOfAManagerWithoutDevicesCarriesTheStoredContext) {
  ASSERT_EQ(OpenManager(), ERR_NONE);
  SendToNotificationWindow(WM_APPEVENT_SIMULATE_BUTTON, 77, 0);
  EXPECT_TRUE(events.Messages().empty()) << "nothing while inactive";
  EXPECT_EQ(manager->SimulateButtonEvent(77, 0), ERR_NOT_OPENED);

  ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
  EXPECT_EQ(SendToNotificationWindow(WM_APPEVENT_SIMULATE_BUTTON, 77, 5), 1);
  std::vector<Event> got = events.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].instance, KVXUSB_SIMULATED_DEV_INSTANCE);
  EXPECT_EQ(got[0].devId, 0x25120911u);
  EXPECT_EQ(got[0].uMsg, KVXUSB_MSG_BUTTON);
  EXPECT_EQ(got[0].param1, 77u);
  EXPECT_EQ(got[0].param2, 0u);
  EXPECT_EQ(got[0].context, events.Context());
}

TEST_F(ManagerBench, TheSimulatedButtonEventIsSentByTheFirstDevice) {
  bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  events.Take();
  EXPECT_EQ(manager->SimulateButtonEvent(9, 0), ERR_NONE);
  std::vector<Event> got = events.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].instance, 256u);
  EXPECT_EQ(got[0].param1, 9u);
  EXPECT_EQ(got[0].context, events.Context());
}

TEST_F(ManagerBench, AnExceptionFromTheCallbackIsLoggedAndTheManagerGoesOn) {
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  events.hook = [](const Event&) { throw std::runtime_error("callback failed"); };
  kvxtest::ClearLogRecords();
  EXPECT_EQ(manager->SimulateButtonEvent(3, 0), ERR_NONE);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Exception in SimulateButtonEvent SendDeviceData"));
  events.hook = nullptr;
  EXPECT_EQ(manager->Close(0), ERR_NONE) << "the failed call left nothing inside the callback";
}

// A manager whose device search throws the next time it runs.
class ThrowingSearchManager : public CHidManager {
 public:
  using CHidManager::CHidManager;
  HidManagerError FindKnownHidDevices(int32_t later) override {
    if (throwNext) {
      throwNext = false;
      throw std::runtime_error("search broke");
    }
    return CHidManager::FindKnownHidDevices(later);
  }
  bool throwNext = true;
};

// What an operation throws stops at its boundary: logged with the operation's failure text and
// the exception's text, answered with 11, and the lock is free again for the next call.
TEST_F(ManagerBench, AnExceptionInsideAnOperationIsAnsweredWith11AndLeavesTheLockFree) {
  auto* throwing = new ThrowingSearchManager(BenchOptions());
  manager.reset(throwing);
  kvxtest::ClearLogRecords();
  EXPECT_EQ(OpenManager(), ERR_FAILURE);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Exception in CHidManager::Open()"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "search broke"));

  throwing->throwNext = true;
  EXPECT_EQ(manager->AddDevice(nullptr, KVXUSB_SOURCE_DEVICE_CHANGE), ERR_FAILURE);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Exception in CHidManager::AddDevice()"));
  EXPECT_EQ(manager->GetNumHidDevices(0), 0u);
  EXPECT_EQ(manager->Close(0), ERR_NONE);
}

// ---- Removal sources --------------------------------------------------------------------------------

TEST_F(ManagerBench, ARemovalWithAnUnknownSourceClosesNothing) {
  auto pedal = bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  EXPECT_EQ(manager->RemoveDevice(nullptr, 100), ERR_NOT_OPENED);
  EXPECT_EQ(manager->RemoveDevice(reinterpret_cast<void*>(0x1234), 538), ERR_NOT_OPENED);
  EXPECT_EQ(manager->GetNumHidDevices(0), 1u);
  EXPECT_TRUE(PedalAnswers(pedal));
}

// ---- Opening again ----------------------------------------------------------------------------------

TEST_F(ManagerBench, OpenWhileOpenedKeepsTheCallbackAndSkipsListedDevices) {
  bus.AddDevice(FootSwitchSpec(6212));
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  bus.AddDevice(FootSwitchSpec(6213));  // present, no arrival message
  EventRecorder* recorder = &events;
  EXPECT_EQ(manager->Open(0, recorder->CallbackValue(), GetModuleHandleW(nullptr), 1,
                          recorder->Context(), ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_ALL,
                          DOLVANE4_SUPPORT_ALL),
            ERR_NONE);
  EXPECT_EQ(Instances(), (std::vector<uint32_t>{256, 257}));
}

TEST_F(ManagerBench, TheSmartRecorderSwitchChoosesTheSearches) {
  bus.AddDevice(FootSwitchSpec());
  struct Case {
    OrvelloSupport support;
    uint32_t hidDevices;
  };
  for (const Case& c : {Case{ORVELLO_SUPPORT_ONLY, 0}, Case{ORVELLO_SUPPORT_NONE, 1},
                        Case{ORVELLO_SUPPORT_ALL, 1}}) {
    manager = std::make_unique<CHidManager>(BenchOptions());
    EXPECT_EQ(OpenManager(0, c.support), ERR_NONE) << c.support;
    EXPECT_EQ(manager->GetNumHidDevices(0), c.hidDevices) << c.support;
  }
}

TEST_F(ManagerBench, SettingsGivenBeforeOpenReachTheDevicesFoundAtOpen) {
  ASSERT_EQ(manager->SetGQTConfiguration(0), ERR_NONE);
  uint32_t flags = 9;
  EXPECT_EQ(manager->GetGQTConfiguration(&flags), ERR_NONE);
  EXPECT_EQ(flags, 0u);
  auto pedal = bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenAndActivate(), ERR_NONE);
  // Bit 0 clear: the foot switch answers from its alternate table (the 6212's is the same as
  // its primary one, so assign a difference).
  ASSERT_EQ(manager->AssignButtonToMessage(0, 1, 8, 0), ERR_NONE);
  ASSERT_TRUE(PedalAnswers(pedal));
  // The press gives the start message and then the pedal's own one.
  ASSERT_TRUE(events.WaitFor([](const Event& e) {
    return e.uMsg == KVXUSB_MSG_BUTTON && (e.param1 == 12 || e.param1 == 8);
  }));
  std::vector<uint64_t> buttons = events.TakeButtons();
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), 12u), buttons.end())
      << "the alternate table still holds 12 for pedal 1";
  EXPECT_EQ(std::find(buttons.begin(), buttons.end(), 8u), buttons.end())
      << "the primary table is not in use";
}

// ---- Records the manager clears --------------------------------------------------------------------

TEST_F(ManagerBench, ConfigurationAndStatusRecordsAreClearedBeforeAnythingElse) {
  _KVXUSB_DeviceConfiguration configuration;
  memset(&configuration, 0xAB, sizeof(configuration));
  _KVXUSB_DeviceStatus status;
  memset(&status, 0xAB, sizeof(status));
  EXPECT_EQ(manager->GetDeviceConfiguration(0, &configuration), ERR_NOT_OPENED);
  EXPECT_EQ(manager->GetDeviceStatus(0, &status), ERR_NOT_OPENED);
  const _KVXUSB_DeviceConfiguration zeroConfiguration = {};
  const _KVXUSB_DeviceStatus zeroStatus = {};
  EXPECT_EQ(memcmp(&configuration, &zeroConfiguration, sizeof(configuration)), 0);
  EXPECT_EQ(memcmp(&status, &zeroStatus, sizeof(status)), 0);
}

TEST_F(ManagerBench, MissingOutArgumentsAreRefusedWith22) {
  bus.AddDevice(FootSwitchSpec());
  ASSERT_EQ(OpenManager(), ERR_NONE);
  EXPECT_EQ(manager->GetZMRNumber(0, nullptr), ERR_INVALID_PARAMETER);
  EXPECT_EQ(manager->GetSerialNumber(0, nullptr, 25), ERR_INVALID_PARAMETER);
  EXPECT_EQ(manager->GetDeviceInfo(0, nullptr), ERR_INVALID_PARAMETER);
  EXPECT_EQ(manager->GetDeviceStatus(0, nullptr), ERR_INVALID_PARAMETER);
  EXPECT_EQ(manager->SetSerialNumber(0, nullptr), ERR_INVALID_PARAMETER);
  EXPECT_EQ(manager->TransferSettings(0, 1, nullptr), ERR_INVALID_PARAMETER);
  EXPECT_EQ(manager->GetGQTConfiguration(nullptr), ERR_INVALID_PARAMETER);
}

// ---- Registry settings of device types ---------------------------------------------------------------

TEST(HidManagerTypeNames, DeviceIdsMapToTheirRegistryNames) {
  struct Case {
    uint32_t devId;
    const char* name;
  };
  const Case cases[] = {
      {0x25120911, "6274"},          {0x18440911, "6220"},       {0x184C0911, "6220"},
      {MakeDevId(0x0911, 955), "KRT0955"}, {MakeDevId(0x0911, 6265), "6264_52"},
      {MakeDevId(0x0911, 6275), "6284"},   {MakeDevId(0x0911, 9750), "HVT9750"},
      {MakeDevId(0x0911, 5611), "KRT5610_52"}, {MakeDevId(0x0911, 0x5052), "3rd Party Device"},
      {MakeDevId(0x05F3, 254), "DVI_USB"}, {MakeDevId(0x05F3, 255), "VEC_USB"},
      {MakeDevId(0x05F3, 256), "6274"},    {MakeDevId(0x1234, 6220), "6274"},
      {MakeDevId(0x0911, 1), "6274"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(CHidManager::DeviceTypeNameOf(c.devId), c.name) << std::hex << c.devId;
  }
}

TEST_F(ManagerBench, TheBottomButtonModeIsKeptPerDeviceTypeWithoutOpen) {
  uint32_t mode = 0;
  EXPECT_EQ(manager->GetRegCommandMode(0x25120911, &mode), ERR_REGISTRY_READ) << "nothing stored";
  struct Case {
    uint32_t written;
    int64_t stored;
    uint32_t read;
  };
  for (const Case& c : {Case{200, 0, 200}, Case{201, 1, 201}, Case{5, 1, 201}}) {
    EXPECT_EQ(manager->SetRegCommandMode(0x18440911, c.written), ERR_NONE);
    EXPECT_EQ(registry.Value("6220\\default", "BottomButtonLeft"), c.stored) << c.written;
    // 0x184C0911 shares the type name of 0x18440911.
    EXPECT_EQ(manager->GetRegCommandMode(0x184C0911, &mode), ERR_NONE);
    EXPECT_EQ(mode, c.read) << c.written;
  }
  registry.SetValue("6274\\default", "Other", 1);
  EXPECT_EQ(manager->GetRegCommandMode(0x25120911, &mode), ERR_REGISTRY_READ)
      << "the key exists, the value does not";
}

}  // namespace
}  // namespace managertest
