// UsbHidDeviceList on the simulated HID bus: instance numbers, the device limit, selection and
// result combination, starting and activating, removal and arrival codes, the recorders'
// command collections and barcode readers, button assignments of models that are not
// connected, and removing a device whose reader is inside the callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Tests UsbHidDeviceList with devices on a simulated HID bus. The usual path is to plug an
// interface, open a ListDevice on it, hand it to Add, start it with the callback and then activate
// it; activating a device that was not started fails. ListDevice returns the status a test has set
// for an operation and records what the list passes to it, so the list's own selection and
// combination rules can be checked alone. Messages sent to the callback end up in log. Where a
// table needs an empty list per row, the test builds a local one.
#define KVX_LOG_TAG "KVXUSBLB"
#include "CommonLib/Log.h"
#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"
#include "kvxusblb/testing/Watchdog.h"
#include "manager/UsbHidDeviceList.h"

namespace {

using simbus::Bytes;
using simbus::SimHidBus;

constexpr USHORT kVendor = 0x0911;

using Message = kvxtest::DeviceMessage;
using MessageLog = kvxtest::DeviceCallbackRecorder;

// A device whose answers the test chooses per operation.
class ListDevice : public UsbHidDevice {
 public:
  // The button range of 1 to 4 is what makes the assignments to buttons 7 and 9 in later tests
  // fail. The default type 3 is also the value that the selector test uses to address two devices
  // at once.
  explicit ListDevice(uint32_t type = 3, std::string typeName = "KVXLIST")
      : m_typeName(std::move(typeName)) {
    m_dwDeviceType = type;
    m_dwFirstButton = 1;
    m_dwLastButton = 4;
  }
  // The type name becomes part of the registry path: a device named "6220" has its assignments
  // saved under a subkey 6220\default.
  const char* GetDeviceTypeName() override { return m_typeName.c_str(); }
  // Writes one DWORD per button, named by the button's number, so assigning message 14 to button 2
  // leaves a value "2" holding 14. The key belongs to the caller and is not closed here.
  BOOL SaveDeviceData(HKEY key) override {
    for (uint32_t i = m_dwFirstButton; i <= m_dwLastButton; ++i) {
      DWORD value = m_primaryMessages[i];
      RegSetValueExA(key, std::to_string(i).c_str(), 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    return 1;
  }
  BOOL LoadDeviceData(HKEY key) override {
    for (uint32_t i = m_dwFirstButton; i <= m_dwLastButton; ++i) {
      // The size is set again in each round because RegQueryValueExA overwrites it with the size
      // it found. A value that is missing leaves the current message of that button unchanged.
      DWORD value = 0, size = sizeof value;
      if (RegQueryValueExA(key, std::to_string(i).c_str(), nullptr, nullptr,
                           reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS) {
        m_primaryMessages[i] = value;
      }
    }
    return 1;
  }
  // A release is the press message plus one: with primary message 2, pressing sends 2 and
  // releasing sends 3. A usage outside the table maps to 1, which is reported through pMessage but
  // not sent.
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override {
    uint32_t message = usage < kUsageTableSize ? m_primaryMessages[usage] + (pressed ? 0 : 1) : 1;
    if (pMessage) *pMessage = message;
    if (message != 1) SendDeviceData(KVXUSB_MSG_BUTTON, message);
    return 1;
  }
  HidManagerError SetZMRNumber(uint16_t) override { return Answer("SetZMRNumber"); }
  // Returns the instance number as the result, so a test can tell which of several devices
  // answered. On failure the caller's number stays untouched.
  HidManagerError GetZMRNumber(uint16_t* pNumber) override {
    HidManagerError status = Answer("GetZMRNumber");
    if (status == ERR_NONE && pNumber) *pNumber = static_cast<uint16_t>(m_dwInstanceId);
    return status;
  }
  HidManagerError SetLedMode(uint32_t) override { return Answer("SetLedMode"); }
  HidManagerError SetKeyboardMode(uint32_t) override { return Answer("SetKeyboardMode"); }
  HidManagerError SetDirectMode(uint32_t on) override {
    directModes.push_back(on);
    return ERR_NONE;
  }
  BOOL AddDeviceInfo(uint32_t kind) override {
    addedInfo.push_back(kind);
    m_dwAdditionalInfo = kind;
    return 1;
  }
  // Records the call even when acceptChild makes it fail, so childPaths counts the attempts to
  // attach and not the successes.
  BOOL AddChildInterface(const char* path, const HIDP_CAPS& caps) override {
    childPaths.push_back(path);
    childButtonCaps.push_back(caps.NumberInputButtonCaps);
    return acceptChild;
  }

  // The operation must be spelled exactly as in the Answer call of the method meant; a name that
  // does not match has no effect and the method goes on returning ERR_NONE.
  void SetAnswer(const std::string& operation, HidManagerError status) {
    m_answers[operation] = status;
  }
  void SetPrimary(uint32_t index, uint32_t message) { m_primaryMessages[index] = message; }

  std::vector<uint32_t> directModes;
  std::vector<uint32_t> addedInfo;
  std::vector<std::string> childPaths;
  std::vector<USHORT> childButtonCaps;
  BOOL acceptChild = 1;

 private:
  HidManagerError Answer(const std::string& operation) const {
    auto found = m_answers.find(operation);
    return found == m_answers.end() ? ERR_NONE : found->second;
  }
  std::map<std::string, HidManagerError> m_answers;
  std::string m_typeName;
};

// The list is declared last and so destroyed first, while the callback log, the installed HID
// system and the bus that its devices use still exist. Keep that order when adding members.
class DeviceListTest : public ::testing::Test {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }

  SimHidBus::DeviceId Plug(USHORT productId, USHORT vendor = kVendor) {
    return bus.AddDevice(simbus::ButtonDevice(vendor, productId, 4, 2, 2));
  }
  // Opening comes before Add because the list finds devices by their handle and path. The check is
  // an EXPECT because ASSERT macros cannot be used in a function that returns a value.
  std::shared_ptr<ListDevice> Opened(SimHidBus::DeviceId id, uint32_t type = 3) {
    auto device = std::make_shared<ListDevice>(type);
    EXPECT_TRUE(device->OpenHidDevice(bus.Path(id).c_str(), bus.DevInst(id), FALSE));
    return device;
  }
  // A device of a new interface, opened and added.
  std::shared_ptr<ListDevice> AddNew(USHORT productId = 2320, uint32_t type = 3) {
    auto device = Opened(Plug(productId), type);
    EXPECT_EQ(list.Add(device), ERR_NONE);
    return device;
  }

  kvxtest::ScratchUserRegistry registry{"KvxUsbListTests"};
  SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  MessageLog log;
  UsbHidDeviceList list;
};

// ---- Instance numbers and the limit --------------------------------------------------------

TEST_F(DeviceListTest, InstanceNumbersStartAt256AndAreNeverReused) {
  auto first = AddNew();
  auto second = AddNew();
  EXPECT_EQ(first->GetInstanceId(), 256u);
  EXPECT_EQ(second->GetInstanceId(), 257u);
  // Removing the first device frees its position but not its number: the second moves to index 0,
  // and the next one added gets 258 instead of 256.
  EXPECT_EQ(list.RemoveDevice(first->GetHidHandle(), KVXUSB_CONNECT_REMOVED), ERR_NONE);
  auto third = AddNew();
  EXPECT_EQ(third->GetInstanceId(), 258u);
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.DeviceAt(0), second);
  EXPECT_EQ(list.DeviceAt(1), third);
}

TEST_F(DeviceListTest, TheThirtyFirstDeviceIsRefusedWithoutUsingANumber) {
  std::vector<std::shared_ptr<ListDevice>> devices;
  // The 30 devices take the numbers 256 to 285.
  for (uint32_t i = 0; i < UsbHidDeviceList::kMaxDevices; ++i) devices.push_back(AddNew());
  auto extra = Opened(Plug(2330));
  EXPECT_EQ(list.Add(extra), ERR_DEVICE_LIMIT);
  EXPECT_EQ(list.Size(), 30u);
  EXPECT_FALSE(list.IsDeviceListed(extra->GetDevicePath()));
  // An instance number of 0 shows that the refused device was given none, so the same object can
  // be added again later.
  EXPECT_EQ(extra->GetInstanceId(), 0u);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "hid devices limit reached!"));

  ASSERT_EQ(list.RemoveDevice(devices[4]->GetHidHandle(), KVXUSB_CONNECT_REMOVED), ERR_NONE);
  EXPECT_EQ(list.Add(extra), ERR_NONE);
  // The result is 286, the number right after the 30 devices. Had the refused attempt used one up,
  // it would be 287.
  EXPECT_EQ(extra->GetInstanceId(), 256u + 30u);
  EXPECT_TRUE(list.IsDeviceListed(extra->GetDevicePath()));
}

TEST_F(DeviceListTest, ADeviceThatFailsWhileBeingAddedIsNotLeftListed) {
  class FailingDevice : public ListDevice {
   public:
    // Add asks for the device type while adding, so throwing here makes it fail partway. The
    // exception must not leave Add: it is logged and becomes ERR_FAILURE, and the device listed
    // before stays in place.
    uint32_t GetDeviceType() override { throw std::runtime_error("broken family"); }
  };
  auto keeper = AddNew();
  auto failing = std::make_shared<FailingDevice>();
  auto id = Plug(2330);
  ASSERT_TRUE(failing->OpenHidDevice(bus.Path(id).c_str(), 0, FALSE));
  EXPECT_EQ(list.Add(failing), ERR_FAILURE);
  EXPECT_EQ(list.Size(), 1u);
  EXPECT_FALSE(list.IsDeviceListed(bus.Path(id).c_str()));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Exception in UsbHidDeviceList::Add()"));
  EXPECT_EQ(list.Add(nullptr), ERR_FAILURE);
  EXPECT_EQ(list.DeviceAt(0), keeper);
}

// ---- Selection and combination ---------------------------------------------------------------

TEST_F(DeviceListTest, SelectorMatchesTypeDevIdOrInstance) {
  // The three devices get the instances 256, 257 and 258 in this order; the selectors and the last
  // check below depend on it.
  auto a = AddNew(2320, 3);
  auto b = AddNew(2330, 3);
  auto c = AddNew(9220, 1);
  struct Case {
    uint32_t hidDevId;
    uint32_t count;
    HidManagerError getStatus;
  };
  // One number selects by several meanings: 0 takes all three, 3 and 1 are device types, 258 is
  // the instance of the third. When nothing matches, the status differs: 300 is reported as an
  // invalid device id, while 5000 and a vendor and product pair without a device are out of range.
  const Case cases[] = {
      {0, 3, ERR_NONE},
      {3, 2, ERR_NONE},
      {1, 1, ERR_NONE},
      {MakeDevId(kVendor, 2330), 1, ERR_NONE},
      {258, 1, ERR_NONE},
      {5000, 0, ERR_OUT_OF_RANGE},
      {300, 0, ERR_INVALID_DEVICE_ID},
      {MakeDevId(kVendor, 1), 0, ERR_OUT_OF_RANGE},
  };
  for (const auto& c2 : cases) {
    EXPECT_EQ(list.Count(c2.hidDevId), c2.count) << c2.hidDevId;
    uint16_t number = 0;
    EXPECT_EQ(list.GetZMRNumber(c2.hidDevId, &number), c2.getStatus) << c2.hidDevId;
  }
  uint16_t number = 0;
  ASSERT_EQ(list.GetZMRNumber(258, &number), ERR_NONE);
  EXPECT_EQ(number, 258);  // the device of that instance answered
}

TEST_F(DeviceListTest, ResultsOfSeveralDevicesAreCombined) {
  enum class Op { SetZMRNumber, SetLedMode, SetKeyboardMode, GetZMRNumber };
  struct Case {
    const char* name;
    Op op;
    std::vector<HidManagerError> answers;
    HidManagerError combined;
  };
  // With several devices, one failure among successes gives 20 and failures throughout give 21; a
  // single device's status passes through unchanged. The LED operation counts 12 as success, so a
  // write error next to a 12 is only a partial failure, 20, whereas the strict operation gives 21
  // for the same pair. A get returns 0 as soon as one device succeeds, otherwise the status of the
  // last.
  const Case cases[] = {
      {"strict counts 12", Op::SetZMRNumber, {ERR_NONE, ERR_NOT_SUPPORTED}, 20},
      {"LED mode tolerates 12", Op::SetLedMode, {ERR_NONE, ERR_NOT_SUPPORTED}, 0},
      {"LED mode, 12 everywhere", Op::SetLedMode, {ERR_NOT_SUPPORTED, ERR_NOT_SUPPORTED}, 0},
      {"LED mode, one real failure", Op::SetLedMode, {ERR_WRITE_REPORT, ERR_NOT_SUPPORTED}, 20},
      {"all failed", Op::SetZMRNumber, {ERR_NOT_SUPPORTED, ERR_WRITE_REPORT}, 21},
      {"none failed", Op::SetZMRNumber, {ERR_NONE, ERR_NONE}, 0},
      {"single device's own", Op::SetZMRNumber, {ERR_DEVICE_BUSY}, ERR_DEVICE_BUSY},
      {"single device's own, tolerant op", Op::SetLedMode, {ERR_DEVICE_BUSY}, ERR_DEVICE_BUSY},
      {"keyboard mode counts 12", Op::SetKeyboardMode, {ERR_NONE, ERR_NOT_SUPPORTED}, 20},
      {"get: first success", Op::GetZMRNumber, {ERR_READ_REPORT, ERR_NONE}, 0},
      {"get: last failure", Op::GetZMRNumber, {ERR_READ_REPORT, ERR_WRITE_REPORT}, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A list per row keeps the devices of earlier rows out of the combined result, since selector
    // 0 addresses every device in the list.
    UsbHidDeviceList local;
    // These names must match the strings that ListDevice passes to Answer; otherwise the chosen
    // status is never returned.
    const char* opName = c.op == Op::SetZMRNumber ? "SetZMRNumber"
                         : c.op == Op::SetLedMode ? "SetLedMode"
                         : c.op == Op::SetKeyboardMode ? "SetKeyboardMode"
                                                       : "GetZMRNumber";
    for (HidManagerError answer : c.answers) {
      auto device = Opened(Plug(2320));
      device->SetAnswer(opName, answer);
      ASSERT_EQ(local.Add(device), ERR_NONE);
    }
    uint16_t number = 0;
    HidManagerError status = c.op == Op::SetZMRNumber    ? local.SetZMRNumber(0, 1)
                             : c.op == Op::SetLedMode    ? local.SetLedMode(0, 101)
                             : c.op == Op::SetKeyboardMode ? local.SetKeyboardMode(0, 1)
                                                           : local.GetZMRNumber(0, &number);
    EXPECT_EQ(status, c.combined);
  }
}

TEST_F(DeviceListTest, OperationsWithoutADeviceCheck) {
  // "Set" operations need a device; LED, mode and display operations answer 0 without one.
  EXPECT_EQ(list.SetZMRNumber(5000, 1), ERR_OUT_OF_RANGE);
  EXPECT_EQ(list.SetSerialNumber(300, "1"), ERR_INVALID_DEVICE_ID);
  EXPECT_EQ(list.SetLedMode(5000, 101), ERR_NONE);
  EXPECT_EQ(list.DisplayState(0, 6), ERR_NONE);
  EXPECT_EQ(list.SetDirectMode(0, 1), ERR_NONE);
  uint32_t on = 0;
  EXPECT_EQ(list.GetDirectMode(&on), ERR_NONE);
  EXPECT_EQ(on, 1u);  // kept for devices that come later

  _KVXUSB_DeviceInfo info = {};
  // An empty list answers ERR_OUT_OF_RANGE even for index 0. With three devices, index 3 gives
  // ERR_INVALID_PARAMETER instead, so callers can tell the two cases apart.
  EXPECT_EQ(list.GetDeviceInfo(0, &info), ERR_OUT_OF_RANGE);
  EXPECT_EQ(list.GetDeviceInfoFromId(5000, &info), ERR_OUT_OF_RANGE);
  AddNew();
  AddNew();
  auto third = AddNew(2330);
  EXPECT_EQ(list.GetDeviceInfo(3, &info), ERR_INVALID_PARAMETER);
  ASSERT_EQ(list.GetDeviceInfo(2, &info), ERR_NONE);
  EXPECT_EQ(info.dwDevInstance, 258u);
  ASSERT_EQ(list.GetDeviceInfoFromId(MakeDevId(kVendor, 2330), &info), ERR_NONE);
  EXPECT_EQ(info.ProductID, 2330);

  // Starts with one element to show that the call keeps what is there: 1 + 3 devices gives 4,
  // which puts the third device at index 3.
  std::vector<_KVXUSB_DeviceDescription> descriptions(1);
  EXPECT_EQ(list.GetAllDeviceDescriptions(descriptions), ERR_NONE);
  ASSERT_EQ(descriptions.size(), 4u);  // appended
  EXPECT_EQ(descriptions[3].dwDevInstance, 258u);

  list.SetPlayStates(258, 4);
  EXPECT_EQ(third->GetPlayState(), 4u);
  list.ResetParam2(0, 0x55);
  EXPECT_EQ(third->GetParam2Word(), 0x55u);
}

// ---- Start, activation, removal -------------------------------------------------------------

TEST_F(DeviceListTest, StartingReportsPartialAndTotalFailure) {
  EXPECT_EQ(list.StartAllDeviceThreads(log.CallbackValue(), 0), ERR_NONE);  // empty list
  struct Case {
    int devices;
    int unplugged;
    HidManagerError status;
  };
  // Of two devices, one that fails to start gives 14 and two give 15.
  for (const Case c : {Case{2, 0, 0}, Case{2, 1, 14}, Case{2, 2, 15}}) {
    UsbHidDeviceList local;
    for (int i = 0; i < c.devices; ++i) {
      auto id = Plug(2320);
      ASSERT_EQ(local.Add(Opened(id)), ERR_NONE);
      // Unplugging comes after opening and adding, so these steps still succeed and the failure
      // falls on the start alone.
      if (i < c.unplugged) bus.Unplug(id);  // the overlapped open fails
    }
    EXPECT_EQ(local.StartAllDeviceThreads(log.CallbackValue(), 0), c.status)
        << c.devices << "/" << c.unplugged;
    // Without a callback the answer is success even in the rows whose devices are unplugged,
    // because no start is attempted.
    EXPECT_EQ(local.StartAllDeviceThreads(0, 0), ERR_NONE);  // no callback: nothing started
  }
}

TEST_F(DeviceListTest, ActivationCombinesOverTheList) {
  auto a = AddNew();
  auto b = AddNew();
  EXPECT_EQ(list.Activate(0, 0), ERR_ALL_DEVICES_FAILED);  // not started
  // Only the first device is started by hand, so the calls over the whole list meet one working
  // device and one that fails, and activation and deactivation both report a partial failure.
  ASSERT_TRUE(a->StartUp(log.CallbackValue(), std::make_shared<CriticalSection>(), 0));
  EXPECT_EQ(list.Activate(0, 0), ERR_DEVICES_PARTLY_FAILED);
  EXPECT_TRUE(a->IsActive());
  EXPECT_EQ(list.Activate(a->GetInstanceId(), 0), ERR_NONE);
  EXPECT_EQ(list.Deactivate(0), ERR_DEVICES_PARTLY_FAILED);
  EXPECT_FALSE(a->IsActive());
  // The first device is already running here; starting the list again must not count that as a
  // failure, and it brings up the second.
  ASSERT_EQ(list.StartAllDeviceThreads(log.CallbackValue(), 0), ERR_NONE);
  EXPECT_EQ(list.Activate(0, 0), ERR_NONE);
  EXPECT_EQ(list.Deactivate(b->GetInstanceId()), ERR_NONE);
  EXPECT_TRUE(a->IsActive());
  EXPECT_FALSE(b->IsActive());
}

TEST_F(DeviceListTest, RemovalCodesReachTheCallback) {
  auto a = AddNew();
  auto b = AddNew();
  auto c = AddNew();
  ASSERT_EQ(list.StartAllDeviceThreads(log.CallbackValue(), 77), ERR_NONE);

  // A handle that belongs to no listed device is answered with success and sends no message, so a
  // repeated removal does no harm.
  EXPECT_EQ(list.RemoveDevice(reinterpret_cast<HANDLE>(0x1234), KVXUSB_CONNECT_REMOVED), ERR_NONE);
  EXPECT_EQ(list.RemoveDevice(nullptr, KVXUSB_CONNECT_REMOVED), ERR_NONE);  // nothing to do
  EXPECT_EQ(list.Size(), 3u);
  EXPECT_TRUE(log.Messages().empty());

  EXPECT_EQ(list.RemoveDevice(b->GetHidHandle(), KVXUSB_CONNECT_REMOVED), ERR_NONE);
  // The messages are read straight after the call without waiting, so the removal message must
  // have been delivered by the time RemoveDevice returns.
  std::vector<Message> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].uMsg, KVXUSB_MSG_DEVICE_CHANGE);
  EXPECT_EQ(messages[0].param1, KVXUSB_CONNECT_REMOVED);
  EXPECT_EQ(messages[0].instance, 257u);
  // The context is the 77 given when the devices were started; RemoveDevice itself takes none.
  EXPECT_EQ(messages[0].context, 77u);
  EXPECT_EQ(list.Size(), 2u);
  EXPECT_FALSE(b->IsStarted());

  log.Clear();
  // A null handle does nothing with the plain removal code, but with the suspend code it removes
  // all remaining devices, each with its own message.
  EXPECT_EQ(list.RemoveDevice(nullptr, KVXUSB_CONNECT_REMOVED_FOR_SUSPEND), ERR_NONE);
  messages = log.Messages();
  ASSERT_EQ(messages.size(), 2u);
  for (const Message& m : messages) EXPECT_EQ(m.param1, KVXUSB_CONNECT_REMOVED_FOR_SUSPEND);
  EXPECT_EQ(list.Size(), 0u);
  // The test still holds a, b and c here, so the handles were closed by the removal itself and not
  // by destroying the objects.
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

TEST_F(DeviceListTest, NewDevicesGetTheArrivalCodeAndTheDirectMode) {
  // A real window is needed because Add posts to its message queue. It is created on the test's
  // own thread, since PeekMessageW below can only fetch messages for windows of the calling
  // thread.
  HWND window = CreateWindowExW(0, L"STATIC", L"kvx-list", 0, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  // Init has to come before the first Add, or the list has no window to post to.
  list.Init(window);
  auto old = AddNew();
  // Starting the list now makes the first device an old one; only the device added afterwards
  // counts as new in InitNewDevice.
  ASSERT_EQ(list.StartAllDeviceThreads(log.CallbackValue(), 0), ERR_NONE);
  list.SetDirectMode(0, 1);
  auto fresh = AddNew(2330);

  // Add asked the notification window to register the new handle.
  MSG message = {};
  int posted = 0;
  while (PeekMessageW(&message, window, UsbHidDeviceList::kRegisterDeviceMessage,
                      UsbHidDeviceList::kRegisterDeviceMessage, PM_REMOVE)) {
    ++posted;
    EXPECT_EQ(message.lParam, 0);
  }
  // One message for each of the two devices added. The loop leaves the last one in message, so its
  // handle is that of the newer device.
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(reinterpret_cast<HANDLE>(message.wParam), fresh->GetHidHandle());

  // Arrival takes two steps: InitNewDevice starts the device and keeps the code as pending, and
  // RegisterDevice then sends it. That is why the log holds a single message only after the second
  // call.
  ASSERT_EQ(list.InitNewDevice(log.CallbackValue(), KVXUSB_CONNECT_ARRIVED, 0), ERR_NONE);
  EXPECT_EQ(fresh->GetPendingConnectCode(), KVXUSB_CONNECT_ARRIVED);
  EXPECT_EQ(old->GetPendingConnectCode(), 0u);  // not new: nothing to announce
  EXPECT_EQ(fresh->directModes, std::vector<uint32_t>({1u}));

  ASSERT_EQ(list.RegisterDevice(fresh->GetHidHandle()), ERR_NONE);
  std::vector<Message> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].param1, KVXUSB_CONNECT_ARRIVED);
  EXPECT_EQ(list.RegisterDevice(nullptr), ERR_NONE);

  list.Close(0);
  EXPECT_EQ(log.Messages().size(), 1u);  // closing sends no second arrival
  DestroyWindow(window);
}

TEST_F(DeviceListTest, SimulatedButtonEventGoesToTheFirstDeviceOrStraightToTheCallback) {
  // With an empty list the message is built by the list itself, with a fixed instance and device
  // id and the context given in this call.
  EXPECT_EQ(list.SimulateButtonEvent(log.CallbackValue(), 14, 0xC0FFEE), ERR_NONE);
  std::vector<Message> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].instance, KVXUSB_SIMULATED_DEV_INSTANCE);
  EXPECT_EQ(messages[0].devId, 0x25120911u);
  EXPECT_EQ(messages[0].uMsg, KVXUSB_MSG_BUTTON);
  EXPECT_EQ(messages[0].param1, 14u);
  EXPECT_EQ(messages[0].context, 0xC0FFEEu);
  EXPECT_EQ(list.SimulateButtonEvent(0, 14), ERR_NONE);  // no callback: nothing

  log.Clear();
  auto device = AddNew();
  ASSERT_EQ(list.StartAllDeviceThreads(log.CallbackValue(), 5), ERR_NONE);
  // Now the first device sends the message, so it carries instance 256 and the context 5 from its
  // start, not one from this call.
  EXPECT_EQ(list.SimulateButtonEvent(log.CallbackValue(), 20), ERR_NONE);
  messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].instance, 256u);
  EXPECT_EQ(messages[0].param1, 20u);
  EXPECT_EQ(messages[0].context, 5u);
}

// ---- Recorders: command collections and barcode readers -----------------------------------

simbus::SimDeviceSpec RecorderCollection(USHORT productId, USHORT buttonCaps, USHORT inputLength,
                                         const wchar_t* serial, const char* composite) {
  simbus::SimDeviceSpec spec;
  spec.vendorId = kVendor;
  spec.productId = productId;
  spec.versionNumber = 0x0200;
  // The recorder and its command collection get the same serial and composite id; the unrelated
  // collection differs in both, so it must not be attached.
  spec.serialNumber = serial;
  spec.compositeId = composite;
  spec.caps.usagePage = 0xFFA0;
  spec.caps.usage = 1;
  spec.caps.inputReportByteLength = inputLength;
  spec.caps.outputReportByteLength = 2;
  for (USHORT i = 0; i < buttonCaps; ++i) {
    spec.caps.inputButtons.push_back(simbus::SimButtonField{0x09, static_cast<USAGE>(i + 1),
                                                            static_cast<USAGE>(i + 1), 0, 0,
                                                            static_cast<USHORT>(8 + i)});
  }
  return spec;
}

// CreateDevice returns no device for a command collection but keeps it in the list's child
// entries. AddChildInterfaceToDevices later matches these with the listed recorders, so the
// recorder has to be opened and added before that call.
TEST_F(DeviceListTest, CommandCollectionsAreAttachedToTheirRecorders) {
  list.Factory().SetCreator("KRTHidDevice", [] { return std::make_shared<ListDevice>(1); });
  auto recorderId = bus.AddDevice(RecorderCollection(9220, 16, 3, L"SER1", "rec1"));
  auto commandId = bus.AddDevice(RecorderCollection(9220, 8, 9, L"SER1", "rec1"));
  auto strangerId = bus.AddDevice(RecorderCollection(9220, 8, 9, L"OTHER", "rec2"));

  list.ClearChildInterfaces();
  std::shared_ptr<UsbHidDevice> recorder = list.CreateDevice(bus.Path(recorderId).c_str());
  ASSERT_TRUE(recorder);
  EXPECT_FALSE(list.CreateDevice(bus.Path(commandId).c_str()));
  EXPECT_FALSE(list.CreateDevice(bus.Path(strangerId).c_str()));
  // Both command collections are kept, including the one without a recorder; matching happens only
  // in the next step.
  EXPECT_EQ(list.ChildInterfaceCount(), 2u);
  ASSERT_TRUE(recorder->OpenHidDevice(bus.Path(recorderId).c_str(), 0, FALSE));
  ASSERT_EQ(list.Add(recorder), ERR_NONE);

  list.AddChildInterfaceToDevices();
  auto* krt = static_cast<ListDevice*>(recorder.get());
  // Only the collection of the same recorder was attached. The other entry stays unused.
  ASSERT_EQ(krt->childPaths.size(), 1u);
  EXPECT_EQ(krt->childPaths[0], bus.Path(commandId));
  EXPECT_EQ(krt->childButtonCaps[0], 8);
  list.AddChildInterfaceToDevices();  // the entry is in use now
  EXPECT_EQ(krt->childPaths.size(), 1u);

  list.ClearChildInterfaces();
  EXPECT_EQ(list.ChildInterfaceCount(), 0u);
}

TEST_F(DeviceListTest, ABarcodeReaderSeenFirstMarksTheNextRecorder) {
  list.Factory().SetCreator("KRT9400HidDevice", [] { return std::make_shared<ListDevice>(1); });
  auto barcodeId = bus.AddDevice(RecorderCollection(9400, 1, 4, L"B1", "rec"));
  auto recorderId = bus.AddDevice(RecorderCollection(9400, 16, 3, L"B1", "rec"));

  EXPECT_FALSE(list.CreateDevice(bus.Path(barcodeId).c_str()));
  // No recorder is listed yet, so the list remembers the reader until one is added.
  EXPECT_TRUE(list.HasPendingBarcode());
  EXPECT_TRUE(kvxtest::LogContains("INFO", "Barcode connected to KRT device"));

  std::shared_ptr<UsbHidDevice> recorder = list.CreateDevice(bus.Path(recorderId).c_str());
  ASSERT_TRUE(recorder);
  ASSERT_TRUE(recorder->OpenHidDevice(bus.Path(recorderId).c_str(), 0, FALSE));
  // Add is the step that uses up the remembered reader: it marks the recorder through
  // AddDeviceInfo and clears the flag, so a later recorder does not get the mark as well.
  ASSERT_EQ(list.Add(recorder), ERR_NONE);
  EXPECT_FALSE(list.HasPendingBarcode());
  EXPECT_EQ(static_cast<ListDevice*>(recorder.get())->addedInfo, std::vector<uint32_t>({2u}));

  // Seen after its recorder, the reader marks it at once.
  EXPECT_FALSE(list.CreateDevice(bus.Path(barcodeId).c_str()));
  EXPECT_FALSE(list.HasPendingBarcode());
  EXPECT_EQ(static_cast<ListDevice*>(recorder.get())->addedInfo.size(), 2u);
}

// ---- Button assignments of models that are not connected ---------------------------------

TEST_F(DeviceListTest, AssignmentsOfAbsentModelsGoThroughATemporaryObject) {
  // The assignments below are written under HKEY_CURRENT_USER, so the test goes on only if that is
  // redirected.
  ASSERT_TRUE(registry.Overridden());
  list.Factory().SetCreator("UsbFootSwitchHidDevice",
                            [] { return std::make_shared<ListDevice>(3, "6220"); });
  const uint32_t footSwitch = 0x18440911;  // vendor 0x0911, product 6212
  // No device is connected, so the list creates an object for the model, changes the button and
  // saves it. The object does not stay listed, which makes the registry the only place where the
  // assignment survives.
  EXPECT_EQ(list.AssignButtonToMessage(footSwitch, 2, 14, 0), ERR_NONE);
  DWORD stored = 0, size = sizeof stored;
  // Reads the registry directly, so the check does not depend on the list's own way of loading.
  // GetButtonMessage afterwards must find the same 14 through a new object.
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\Corvane Zevavu\\6220\\default", "2",
                         RRF_RT_REG_DWORD, nullptr, &stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(stored, 14u);
  uint32_t message = 0, alternate = 9;
  EXPECT_EQ(list.GetButtonMessage(footSwitch, 2, &message, &alternate), ERR_NONE);
  EXPECT_EQ(message, 14u);
  // A failed assignment is reported, not answered with success.
  EXPECT_EQ(list.AssignButtonToMessage(footSwitch, 9, 14, 0), ERR_INVALID_PARAMETER);

  struct Case {
    uint32_t devId;
    HidManagerError status;
  };
  // The two failures need different answers: an id without a model row is invalid, while a model
  // that is known but has no creator is not supported.
  const Case cases[] = {
      {0x12345678, ERR_INVALID_DEVICE_ID},     // no such model
      {MakeDevId(0x05F3, 254), ERR_NOT_SUPPORTED},  // a model whose class is not built
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.AssignButtonToMessage(c.devId, 1, 2, 0), c.status) << std::hex << c.devId;
    EXPECT_EQ(list.GetButtonMessage(c.devId, 1, &message, &alternate), c.status);
  }
}

TEST_F(DeviceListTest, AssignmentsOfConnectedDevicesStopAtTheFirstFailure) {
  auto a = AddNew();
  auto b = AddNew();
  // Selector 0 assigns to both devices. Reading back from the second one shows that the list did
  // not stop after the first success.
  EXPECT_EQ(list.AssignButtonToMessage(0, 3, 22, 0), ERR_NONE);
  uint32_t message = 0, alternate = 0;
  ASSERT_EQ(list.GetButtonMessage(b->GetInstanceId(), 3, &message, &alternate), ERR_NONE);
  EXPECT_EQ(message, 22u);
  EXPECT_EQ(list.AssignButtonToMessage(0, 7, 22, 0), ERR_INVALID_PARAMETER);
  // All connected devices fail and the selector names no model: their status.
  EXPECT_EQ(list.GetButtonMessage(0, 7, &message, &alternate), ERR_INVALID_PARAMETER);
}

// ---- Removing a device whose reader is inside the callback --------------------------------

TEST_F(DeviceListTest, UnplugWhileTheReaderIsInTheCallbackNeitherCrashesNorDeadlocks) {
  // Removal waits for another thread here, so a deadlock would otherwise hang the whole test run.
  kvxtest::Watchdog watchdog(std::chrono::seconds(90), "unplug while the reader is inside the callback");
  // The callback is held for 1.5 seconds in one round and 6.5 seconds in the other; in both, the
  // removal must still be waiting when that time is over.
  for (DWORD releaseAfterMs : {1500u, 6500u}) {
    SCOPED_TRACE(releaseAfterMs);
    log.Clear();
    auto id = Plug(2320);
    auto device = Opened(id);
    device->SetPrimary(1, 2);
    ASSERT_EQ(list.Add(device), ERR_NONE);
    ASSERT_EQ(list.StartAllDeviceThreads(log.CallbackValue(), 0), ERR_NONE);
    ASSERT_EQ(list.Activate(0, 0), ERR_NONE);
    // The handle is copied and the test's own reference dropped, so that the weak pointer expires
    // only once the list and the reader thread have let go of the device too.
    std::weak_ptr<UsbHidDevice> watched = device;
    HANDLE handle = device->GetHidHandle();
    device.reset();

    // Both events are manual-reset, so a signal is kept even if it is set before the other thread
    // begins to wait.
    HANDLE inCallback = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Runs on the thread that delivers the message and blocks for the button message only; the
    // removal message must pass, or the removal could not finish. The 30-second limit ends the
    // wait if the test stops early.
    log.hook = [&](const Message& m) {
      if (m.uMsg == KVXUSB_MSG_BUTTON) {
        SetEvent(inCallback);
        WaitForSingleObject(release, 30000);
      }
    };
    // The first byte is the report id and the second has its lowest bit set, which is button 1.
    // SetPrimary gave that button message 2, so a button message reaches the hook.
    bus.PushInputReport(id, Bytes{0, 0x01});
    // Unplugging before this event is set would not test the intended case, since the reader might
    // not yet be inside the callback.
    ASSERT_EQ(WaitForSingleObject(inCallback, 5000), WAIT_OBJECT_0);
    bus.Unplug(id);
    // The manager removes the device on the notification thread, under its lock.
    std::future<HidManagerError> removal = std::async(std::launch::async, [&] {
      return list.RemoveDevice(handle, KVXUSB_CONNECT_REMOVED);
    });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(releaseAfterMs)),
              std::future_status::timeout);  // the removal message waits for the callback
    SetEvent(release);
    ASSERT_EQ(removal.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    HidManagerError status = removal.get();
    // Either status is accepted, but in both cases the device must be gone from the list.
    EXPECT_TRUE(status == ERR_NONE || status == ERR_DEVICES_PARTLY_FAILED) << status;
    EXPECT_EQ(list.Size(), 0u);

    // The last reference may be dropped on the reader thread after RemoveDevice has returned, so
    // the test polls, for up to 5 seconds here and 1 second for the handles.
    for (int i = 0; i < 500 && !watched.expired(); ++i) Sleep(10);
    EXPECT_TRUE(watched.expired());
    for (int i = 0; i < 100 && bus.OpenHandleCount() > 0; ++i) Sleep(10);
    EXPECT_EQ(bus.OpenHandleCount(), 0);
    std::vector<Message> messages = log.Messages();
    // Exactly two messages, the button first: the removal must not overtake the message that was
    // being handled, nor be sent twice.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].uMsg, KVXUSB_MSG_BUTTON);
    EXPECT_EQ(messages[1].uMsg, KVXUSB_MSG_DEVICE_CHANGE);
    EXPECT_EQ(messages[1].param1, KVXUSB_CONNECT_REMOVED);
    // The hook refers to this round's events, so it is cleared before they are closed and go out
    // of scope.
    log.hook = nullptr;
    CloseHandle(inCallback);
    CloseHandle(release);
  }
}

}  // namespace
