// UsbHidDevice on the simulated HID bus: the base operations, the device records, the report
// reader with its activation handshake, button changes and raw states, read errors, vanishing
// devices, arrival and removal messages, and the lifetime of a device whose reader is busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "KVXUSBLB"
#include "CommonLib/Log.h"
#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "kvxusblb/UsbHidDevice.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

using simbus::Bytes;
using simbus::SimHidBus;

// ---- Test doubles ---------------------------------------------------------------------------

using Message = kvxtest::DeviceMessage;
using MessageLog = kvxtest::DeviceCallbackRecorder;

// A family in miniature: usage u sends the primary table's entry u (release: + 1).
class TestDevice : public UsbHidDevice {
 public:
  TestDevice() = default;
  ~TestDevice() override { ++*m_destroyed; }

  const char* GetDeviceTypeName() override { return m_typeName.c_str(); }
  BOOL SaveDeviceData(HKEY key) override {
    ++saves;
    for (uint32_t i = 0; i < kUsageTableSize; ++i) {
      DWORD value = m_primaryMessages[i];
      std::string name = std::to_string(i);
      RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof value);
    }
    return 1;
  }
  BOOL LoadDeviceData(HKEY key) override {
    ++loads;
    for (uint32_t i = 0; i < kUsageTableSize; ++i) {
      DWORD value = 0;
      DWORD size = sizeof value;
      std::string name = std::to_string(i);
      if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS) {
        m_primaryMessages[i] = value;
      }
    }
    return 1;
  }
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override {
    uint32_t message = usage < kUsageTableSize ? m_primaryMessages[usage] + (pressed ? 0 : 1) : 1;
    if (pMessage) *pMessage = message;
    if (message != 1) SendDeviceData(KVXUSB_MSG_BUTTON, message);
    return 1;
  }
  HidManagerError SetLedMode(uint32_t ledMode) override {
    ledModes.push_back(ledMode);
    return ERR_NONE;
  }
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override {
    if (serial.empty()) return UsbHidDevice::GetSerialNumber(buffer, size);
    std::snprintf(buffer, size, "%s", serial.c_str());
    return ERR_NONE;
  }
  void PrepareButtonEvents(uint32_t usageCount) override { preparedCounts.push_back(usageCount); }

  // Access to the base's state.
  void SetPrimary(uint32_t index, uint32_t message) { m_primaryMessages[index] = message; }
  uint32_t Primary(uint32_t index) const { return m_primaryMessages[index]; }
  void SetRange(uint32_t first, uint32_t last) {
    m_dwFirstButton = first;
    m_dwLastButton = last;
  }
  void SetFirmwareText(const char* text) {
    std::snprintf(m_szFirmwareVersion, sizeof m_szFirmwareVersion, "%s", text);
  }
  void SetFirmwareNumbers(uint16_t major, uint16_t minor) {
    m_wFirmwareMajor = major;
    m_wFirmwareMinor = minor;
  }
  void SetDeviceData(const char* text) {
    std::snprintf(m_szDeviceData, sizeof m_szDeviceData, "%s", text);
  }
  void SetType(uint32_t type) { m_dwDeviceType = type; }
  void SetTypeName(const std::string& name) { m_typeName = name; }
  uint32_t PressedCount() const { return m_dwPressedCount; }
  void SetWord(uint64_t value) { m_dwParam2 = value; }
  void SendWithWord(uint32_t uMsg, uint64_t param1) { SendDeviceData(uMsg, param1); }
  void WatchDestruction(std::shared_ptr<std::atomic<int>> counter) { m_destroyed = counter; }
  bool StartUpgrade(std::function<DWORD(HANDLE)> body) {
    return StartUpgradeThread(std::move(body));
  }
  bool UpgradeRunning() const { return IsUpgradeThreadRunning(); }

  std::atomic<int> saves{0};
  std::atomic<int> loads{0};
  std::vector<uint32_t> ledModes;
  std::vector<uint32_t> preparedCounts;
  std::string serial;

 private:
  std::string m_typeName = "KVXTEST";
  std::shared_ptr<std::atomic<int>> m_destroyed = std::make_shared<std::atomic<int>>(0);
};

// Points HKEY_CURRENT_USER of this process at a scratch key for the test's lifetime.

// A hidden window that device notifications can be registered on.
class NotifyWindow {
 public:
  NotifyWindow() {
    m_window = CreateWindowExW(0, L"STATIC", L"kvx-test", 0, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  }
  ~NotifyWindow() {
    if (m_window) DestroyWindow(m_window);
  }
  HWND Get() const { return m_window; }

 private:
  HWND m_window = nullptr;
};

constexpr USHORT kVendor = 0x0911;

// The reader threads a test started. A device dropped without a close while its reader held it
// for a moment is destroyed on that reader thread, some time after the test let go of it; the
// bus that device uses must outlive that, so the bench waits for every reader before the bus
// goes away.
class ReaderThreads {
 public:
  ReaderThreads() = default;
  ReaderThreads(const ReaderThreads&) = delete;
  ReaderThreads& operator=(const ReaderThreads&) = delete;
  ~ReaderThreads() {
    for (HANDLE thread : m_threads) CloseHandle(thread);
  }

  void Watch(const UsbHidDevice& device) {
    DWORD id = device.GetReaderThreadId();
    if (id == 0) return;
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    EXPECT_NE(thread, nullptr) << "reader thread " << id;
    if (thread != nullptr) m_threads.push_back(thread);
  }
  // True when every watched reader has ended within the time.
  bool WaitForAll(DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (HANDLE thread : m_threads) {
      DWORD elapsed = GetTickCount() - start;
      DWORD left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
      if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) return false;
    }
    return true;
  }

 private:
  std::vector<HANDLE> m_threads;
};

class UsbHidDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }
  // The test's devices are gone by now, but one may still be ending on its reader thread.
  void TearDown() override {
    EXPECT_TRUE(readers.WaitForAll(10000)) << "a reader thread outlived its test";
  }

  SimHidBus::DeviceId AddButtons(USHORT productId = 2320, USHORT buttons = 8,
                                 USHORT inputLength = 2, USHORT versionNumber = 0x0100) {
    simbus::SimDeviceSpec spec = simbus::ButtonDevice(kVendor, productId, buttons, inputLength, 2);
    spec.versionNumber = versionNumber;
    return bus.AddDevice(spec);
  }

  // A device opened like the search opens it.
  std::shared_ptr<TestDevice> Open(SimHidBus::DeviceId id) {
    auto device = std::make_shared<TestDevice>();
    EXPECT_TRUE(device->OpenHidDevice(bus.Path(id).c_str(), bus.DevInst(id), FALSE));
    return device;
  }

  // Starts the reader with messages going to `log`; the bench waits for the reader at the end.
  BOOL Start(const std::shared_ptr<TestDevice>& device) {
    BOOL started = device->StartUp(log.CallbackValue(), lock, log.Context());
    readers.Watch(*device);
    return started;
  }

  // Opened, started and activated, with messages going to `log`.
  std::shared_ptr<TestDevice> Active(SimHidBus::DeviceId id) {
    auto device = Open(id);
    EXPECT_TRUE(Start(device));
    EXPECT_TRUE(device->Activate(0));
    return device;
  }

  // A report of the button device: the pressed usages 1..8 as bits of byte 1.
  static Bytes Buttons(std::initializer_list<int> usages, size_t length = 2) {
    Bytes report(length, 0);
    for (int usage : usages) report[1 + (usage - 1) / 8] |= static_cast<uint8_t>(1u << ((usage - 1) % 8));
    return report;
  }

  kvxtest::ScratchUserRegistry registry{"KvxUsbDeviceTests"};
  SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  std::shared_ptr<CriticalSection> lock = std::make_shared<CriticalSection>();
  MessageLog log;
  ReaderThreads readers;
};

std::vector<uint64_t> ButtonMessages(const std::vector<Message>& messages) {
  std::vector<uint64_t> values;
  for (const Message& m : messages) {
    if (m.uMsg == KVXUSB_MSG_BUTTON) values.push_back(m.param1);
  }
  return values;
}

// ---- Base operations ------------------------------------------------------------------------

TEST_F(UsbHidDeviceTest, DisplayStateAndSetLedChooseTheLedCode) {
  auto device = Open(AddButtons());
  struct DisplayCase {
    uint32_t state;
    HidManagerError status;
    std::vector<uint32_t> codes;
  };
  const DisplayCase displayCases[] = {
      {6, ERR_NONE, {110}}, {7, ERR_NONE, {106}},  {8, ERR_NONE, {111}},
      {9, ERR_NONE, {107}}, {10, ERR_NONE, {102}}, {11, ERR_NONE, {103}},
      {13, ERR_NOT_SUPPORTED, {}}, {0, ERR_NONE, {101}}, {99, ERR_NONE, {101}},
  };
  for (const auto& c : displayCases) {
    device->ledModes.clear();
    EXPECT_EQ(device->DisplayState(c.state), c.status) << "state " << c.state;
    EXPECT_EQ(device->ledModes, c.codes) << "state " << c.state;
  }

  struct LedCase {
    uint32_t led, state;
    HidManagerError status;
    std::vector<uint32_t> codes;
  };
  const LedCase ledCases[] = {
      {0, 0, ERR_NONE, {105}}, {0, 3, ERR_NONE, {102}}, {1, 2, ERR_NONE, {108}},
      {2, 1, ERR_NONE, {111}}, {2, 101, ERR_NONE, {101}}, {1, 7, ERR_NONE, {}},
      {3, 1, ERR_NOT_SUPPORTED, {}}, {0xFFFFFFFF, 1, ERR_NOT_SUPPORTED, {}},
  };
  for (const auto& c : ledCases) {
    device->ledModes.clear();
    EXPECT_EQ(device->SetLED(c.led, 0, c.state), c.status) << c.led << "/" << c.state;
    EXPECT_EQ(device->ledModes, c.codes) << c.led << "/" << c.state;
  }
}

TEST_F(UsbHidDeviceTest, ButtonAssignmentIsRangeCheckedAndSaved) {
  auto device = Open(AddButtons());  // default range 0..8
  struct Case {
    uint32_t button, third;
    HidManagerError status;
  };
  const Case cases[] = {
      {0, 0, ERR_INVALID_PARAMETER}, {10, 0, ERR_INVALID_PARAMETER},
      {9, 10, ERR_INVALID_PARAMETER}, {9, 9, ERR_NONE}, {1, 0, ERR_NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device->AssignButtonToMessage(c.button, 40 + c.button, c.third), c.status)
        << "button " << c.button;
  }
  EXPECT_EQ(device->Primary(8), 49u);  // button 9 of the range 0..8
  EXPECT_EQ(device->Primary(0), 41u);
  EXPECT_EQ(device->saves.load(), 2);

  device->SetRange(1, 3);
  uint32_t message = 0, alternate = 7;
  EXPECT_EQ(device->GetButtonMessage(4, &message, &alternate), ERR_INVALID_PARAMETER);
  EXPECT_EQ(device->GetButtonMessage(0, &message, &alternate), ERR_INVALID_PARAMETER);
  device->SetPrimary(3, 12);
  EXPECT_EQ(device->GetButtonMessage(3, &message, &alternate), ERR_NONE);
  EXPECT_EQ(message, 12u);
  EXPECT_EQ(alternate, 0u);

  device->SetRange(5, 2);  // a broken range never indexes the tables
  EXPECT_EQ(device->AssignButtonToMessage(1, 1, 0), ERR_INVALID_PARAMETER);
}

TEST_F(UsbHidDeviceTest, UnsupportedOperationsAnswerNotSupported) {
  auto device = Open(AddButtons(2330));
  uint16_t number = 0;
  EXPECT_EQ(device->GetZMRNumber(&number), ERR_NONE);
  EXPECT_EQ(number, 2330);
  char serial[9] = "garbage";
  EXPECT_EQ(device->UsbHidDevice::GetSerialNumber(serial, sizeof serial), ERR_NOT_SUPPORTED);
  EXPECT_STREQ(serial, "");
  uint32_t value = 5;
  const HidManagerError statuses[] = {
      device->SetZMRNumber(1), device->SetSerialNumber("x"), device->SetTest(1),
      device->GetKeyboardMode(&value), device->SetTL2Mode(1), device->ResetToFactoryDefaults(),
      device->GetDeviceConfiguration(&value), device->UpgradeFirmware(nullptr, 0),
      device->TransferSettings(1, nullptr), device->SetCommandModeEx(1, nullptr, nullptr),
  };
  for (HidManagerError status : statuses) EXPECT_EQ(status, ERR_NOT_SUPPORTED);
  EXPECT_EQ(device->SetCommandMode(0, 200), ERR_NOT_SUPPORTED);
  EXPECT_EQ(device->GetDeviceId(), MakeDevId(kVendor, 2330));
  EXPECT_STREQ(device->UsbHidDevice::GetDeviceTypeName(), "6174");

  TestDevice closed;
  EXPECT_EQ(closed.SetCommandMode(0, 200), ERR_DEVICE_NOT_OPEN);
}

// ---- Device records ---------------------------------------------------------------------------

TEST_F(UsbHidDeviceTest, DeviceInfoDerivesTheFirmwareNumbers) {
  struct Case {
    USHORT version;
    const char* text;
    uint16_t storedMajor, storedMinor;
    uint16_t major, minor;
  };
  const Case cases[] = {
      {0x0203, "", 0, 0, 2, 3},      {0x0117, "", 0, 0, 1, 17},
      {0x0000, "1.23", 0, 0, 1, 23}, {0x0000, "10.5", 0, 0, 10, 5},
      {0x0000, "12345", 0, 0, 0, 0}, {0x0000, "", 0, 0, 0, 0},
      {0x0203, "9.9", 4, 0, 4, 0},   {0x1234, "", 0, 0, 12, 34},
  };
  for (const auto& c : cases) {
    auto device = Open(AddButtons(2320, 8, 2, c.version));
    device->SetFirmwareText(c.text);
    device->SetFirmwareNumbers(c.storedMajor, c.storedMinor);
    _KVXUSB_DeviceInfo info = {};
    ASSERT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_EQ(info.wFirmwareMajor, c.major) << std::hex << c.version << " " << c.text;
    EXPECT_EQ(info.wFirmwareMinor, c.minor) << std::hex << c.version << " " << c.text;
  }
}

TEST_F(UsbHidDeviceTest, DeviceInfoCarriesIdentityAndCutsLongTexts) {
  struct Case {
    USHORT product, reported;
  };
  for (const Case c : {Case{3101, 3100}, Case{3102, 3100}, Case{8001, 8000}, Case{2320, 2320}}) {
    auto device = Open(AddButtons(c.product));
    device->SetInstanceId(300);
    _KVXUSB_DeviceInfo info = {};
    ASSERT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_EQ(info.ProductID, c.reported);
    EXPECT_EQ(info.dwDevId, MakeDevId(kVendor, c.product));  // the id keeps the real product
    EXPECT_EQ(info.dwDevInstance, 300u);
    EXPECT_EQ(info.NumberInputButtonCaps, 1);
    EXPECT_STREQ(info.DevicePath, device->GetDevicePath());
  }

  auto device = Open(AddButtons());
  device->SetTypeName(std::string(300, 'N'));
  device->SetFirmwareText("123456789");  // the field holds 5 characters
  device->SetDeviceData("E:\\");
  _KVXUSB_DeviceInfo info = {};
  ASSERT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
  EXPECT_EQ(std::strlen(info.DeviceTypeName), 259u);
  EXPECT_STREQ(info.FirmwareVersion, "12345");
  EXPECT_STREQ(info.strDeviceData, "E:\\");
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "truncating m_szDeviceTypeName"));
}

TEST_F(UsbHidDeviceTest, DescriptionAndOtherMakersRecord) {
  auto device = Open(AddButtons(2320, 8, 2, 0x0203));
  device->SetInstanceId(257);
  device->serial = "AB123456";
  _KVXUSB_DeviceDescription description = {};
  ASSERT_EQ(device->GetDeviceDescription(&description), ERR_NONE);
  EXPECT_EQ(description.wZMRNumber, 2320);
  EXPECT_STREQ(description.szSerialNumber, "AB123456");
  EXPECT_EQ(description.wFirmwareMajor, 2);
  EXPECT_EQ(description.wFirmwareMinor, 3);
  EXPECT_EQ(description.dwDevInstance, 257u);

  device->serial = "SER-1";
  device->SetTypeName(std::string(200, 'T'));
  KVXUSB_3rdPartyDevice record = {};
  ASSERT_EQ(device->Get3rdPartyDevice(&record), ERR_NONE);
  EXPECT_STREQ(record.szSerialNumber, "SER-1");
  EXPECT_EQ(std::strlen(record.szDeviceTypeName), 159u);
}

// ---- Registry ---------------------------------------------------------------------------------

TEST_F(UsbHidDeviceTest, StartUpSavesDefaultsOnceAndLoadsThemLater) {
  ASSERT_TRUE(registry.Overridden());
  auto id = AddButtons();
  auto first = Open(id);
  first->SetPrimary(3, 77);
  ASSERT_TRUE(Start(first));
  EXPECT_EQ(first->saves.load(), 1);  // nothing stored yet: the defaults are written
  first->CloseHidDevice();

  auto second = Open(id);
  ASSERT_TRUE(Start(second));
  EXPECT_EQ(second->saves.load(), 0);
  EXPECT_EQ(second->loads.load(), 1);
  EXPECT_EQ(second->Primary(3), 77u);
}

// ---- The reader -------------------------------------------------------------------------------

TEST_F(UsbHidDeviceTest, StartUpRefusesMissingArgumentsAndUnsharedObjects) {
  auto id = AddButtons();
  auto device = Open(id);
  EXPECT_FALSE(device->StartUp(0, lock, log.Context()));
  EXPECT_FALSE(device->StartUp(log.CallbackValue(), nullptr, log.Context()));
  EXPECT_FALSE(device->Activate(0));  // not started
  EXPECT_FALSE(device->Deactivate());

  TestDevice onStack;
  ASSERT_TRUE(onStack.OpenHidDevice(bus.Path(id).c_str(), 0, FALSE));
  EXPECT_FALSE(onStack.StartUp(log.CallbackValue(), lock, log.Context()));

  EXPECT_TRUE(Start(device));
  EXPECT_TRUE(Start(device));  // already started
  EXPECT_TRUE(device->IsStarted());
  EXPECT_FALSE(device->IsActive());
}

TEST_F(UsbHidDeviceTest, ButtonChangesBecomeMessagesReleasesFirst) {
  auto id = AddButtons();
  auto device = Open(id);
  for (uint32_t usage = 1; usage <= 8; ++usage) device->SetPrimary(usage, 10 * usage);
  ASSERT_TRUE(Start(device));
  ASSERT_TRUE(device->Activate(0));
  device->SetInstanceId(256);

  struct Step {
    std::initializer_list<int> pressed;
    std::vector<uint64_t> messages;  // in order: releases, then presses
  };
  const Step steps[] = {
      {{3}, {30}},
      {{3}, {}},                // unchanged: nothing
      {{3, 5}, {50}},
      {{5, 1}, {31, 10}},       // 3 released, 1 pressed
      {{}, {11, 51}},
      {{}, {}},
  };
  size_t expected = 0;
  for (const auto& step : steps) {
    ASSERT_TRUE(bus.PushInputReport(id, Buttons(step.pressed)));
    expected += step.messages.size();
  }
  // A last press marks the end: everything before it has been handled by then.
  ASSERT_TRUE(bus.PushInputReport(id, Buttons({8})));
  ASSERT_TRUE(log.WaitForCount(expected + 1));
  std::vector<uint64_t> all;
  for (const auto& step : steps) all.insert(all.end(), step.messages.begin(), step.messages.end());
  all.push_back(80);
  std::vector<Message> messages = log.Messages();
  EXPECT_EQ(ButtonMessages(messages), all);
  for (const Message& m : messages) {
    EXPECT_EQ(m.instance, 256u);
    EXPECT_EQ(m.devId, MakeDevId(kVendor, 2320));
    EXPECT_EQ(m.param2, 0u);
  }
  EXPECT_EQ(device->PressedCount(), 1u);  // the last report: one new press
}

TEST_F(UsbHidDeviceTest, DeactivatedReaderSendsNothingUntilActivatedAgain) {
  auto id = AddButtons();
  auto device = Active(id);
  device->SetPrimary(2, 20);
  ASSERT_TRUE(device->Deactivate());
  EXPECT_FALSE(device->IsActive());
  EXPECT_TRUE(device->Deactivate());  // already inactive
  bus.PushInputReport(id, Buttons({2}));
  Sleep(100);
  EXPECT_TRUE(log.Messages().empty());
  EXPECT_EQ(bus.PendingReadCount(id), 0);

  ASSERT_TRUE(device->Activate(0));
  EXPECT_TRUE(device->Activate(0));  // already active
  bus.PushInputReport(id, Buttons({2}));
  ASSERT_TRUE(log.WaitForCount(1));
  EXPECT_EQ(ButtonMessages(log.Messages()), std::vector<uint64_t>{20});
}

TEST_F(UsbHidDeviceTest, ActivateReplacesTheCallbackOnlyWhenGiven) {
  auto id = AddButtons();
  auto device = Active(id);
  device->SetPrimary(1, 4);
  ASSERT_TRUE(device->Activate(0));
  bus.PushInputReport(id, Buttons({1}));
  ASSERT_TRUE(log.WaitForCount(1));
  // A new callback; the context stays the one StartUp got.
  static std::atomic<int> calls;
  calls = 0;
  auto counting = [](uint32_t, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t) -> uint64_t {
    ++calls;
    return 0;
  };
  HidDeviceCallback replacement = counting;
  ASSERT_TRUE(device->Activate(HidDeviceCallbackToValue(replacement)));
  bus.PushInputReport(id, Buttons({}));
  for (int i = 0; i < 100 && calls.load() == 0; ++i) Sleep(20);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(log.Messages().size(), 1u);
}

TEST_F(UsbHidDeviceTest, RawModeSendsEachNewStateOnce) {
  auto id = AddButtons();
  auto device = Active(id);
  device->SetGQTConfiguration(0x3);  // raw mode
  const uint8_t states[] = {0, 5, 5, 0, 0, 9};
  for (uint8_t state : states) bus.PushInputReport(id, Bytes{0, state});
  ASSERT_TRUE(log.WaitForCount(3));
  Sleep(50);
  std::vector<Message> messages = log.Messages();
  ASSERT_EQ(messages.size(), 3u);
  const uint64_t expected[] = {5, 0, 9};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].uMsg, KVXUSB_MSG_BUTTON_STATE);
    EXPECT_EQ(messages[i].param1, expected[i]);
  }
}

TEST_F(UsbHidDeviceTest, SwappedBitsFootSwitch) {
  auto id = bus.AddDevice(simbus::ButtonDevice(0x05F3, 255, 8, 2, 2));
  auto device = Active(id);
  device->SetGQTConfiguration(0x3);
  // Bits 0 and 2 swap when they differ: 0x01 reads as 0x04, 0x05 stays.
  for (uint8_t state : {uint8_t{0x01}, uint8_t{0x05}, uint8_t{0x04}}) {
    bus.PushInputReport(id, Bytes{0, state});
  }
  ASSERT_TRUE(log.WaitForCount(3));
  std::vector<Message> messages = log.Messages();
  EXPECT_EQ(messages[0].param1, 0x04u);
  EXPECT_EQ(messages[1].param1, 0x05u);
  EXPECT_EQ(messages[2].param1, 0x01u);

  // Outside raw mode an unchanged report counts as usage 4 pressed.
  device->SetGQTConfiguration(0x1);
  device->SetPrimary(4, 60);
  log.Clear();
  bus.PushInputReport(id, Bytes{0, 0});
  ASSERT_TRUE(log.WaitForCount(1));
  EXPECT_EQ(ButtonMessages(log.Messages()), std::vector<uint64_t>{60});
}

TEST_F(UsbHidDeviceTest, ReportsOfAnyLengthAreHandled) {
  struct Case {
    USHORT inputLength;
    USHORT buttons;
  };
  for (const Case c : {Case{64, 16}, Case{1, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.inputLength);
    simbus::SimDeviceSpec spec = simbus::ButtonDevice(kVendor, 2330, c.buttons, c.inputLength, 2);
    auto id = bus.AddDevice(spec);
    auto device = Active(id);
    EXPECT_TRUE(device->IsActive());
    device->SetGQTConfiguration(c.buttons == 0 ? 0x3 : 0x1);
    device->SetPrimary(9, 90);
    if (c.inputLength >= 2) {
      bus.PushInputReport(id, Buttons({9}, 3));  // shorter than the report: padded
      ASSERT_TRUE(log.WaitForCount(1));
      EXPECT_EQ(ButtonMessages(log.Messages()), std::vector<uint64_t>{90});
    } else {
      if (c.inputLength == 1) bus.PushInputReport(id, Bytes{0});
      Sleep(50);
      EXPECT_TRUE(log.Messages().empty());
    }
    EXPECT_TRUE(device->Deactivate());
    EXPECT_TRUE(device->CloseHidDevice());
    log.Clear();
  }
}

TEST_F(UsbHidDeviceTest, MoreThanTwentyPressedUsagesAreCappedToTheTables) {
  auto id = bus.AddDevice(simbus::ButtonDevice(kVendor, 2330, 32, 5, 2));
  auto device = Active(id);
  for (uint32_t usage = 1; usage < UsbHidDevice::kUsageTableSize; ++usage) {
    device->SetPrimary(usage, 100 + 2 * usage);
  }
  Bytes all(5, 0);
  for (int i = 1; i <= 4; ++i) all[i] = 0xFF;  // usages 1..32 pressed
  bus.PushInputReport(id, all);
  ASSERT_TRUE(log.WaitForCount(19));
  bus.PushInputReport(id, Bytes(5, 0));  // everything released
  ASSERT_TRUE(log.WaitForCount(38));
  Sleep(50);
  std::vector<uint64_t> messages = ButtonMessages(log.Messages());
  ASSERT_EQ(messages.size(), 38u);  // usages 1..19 pressed and released; 20 has no message
  EXPECT_EQ(messages[0], 102u);
  EXPECT_EQ(messages[19], 103u);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "ButtonData.MaxUsageLength exceeds limit"));
  EXPECT_EQ(device->preparedCounts.back(), UsbHidDevice::kUsageTableSize);
}

TEST_F(UsbHidDeviceTest, ReadErrorIsReportedOnceAndDeactivateDoesNotRestartTheReader) {
  auto id = AddButtons();
  auto device = Active(id);
  device->SetPrimary(1, 8);
  for (int i = 0; i < 100 && bus.PendingReadCount(id) == 0; ++i) Sleep(10);
  bus.CompletePendingReads(id, ERROR_GEN_FAILURE);
  ASSERT_TRUE(log.WaitForCount(1));
  for (int i = 0; i < 100 && device->IsActive(); ++i) Sleep(10);
  EXPECT_FALSE(device->IsActive());
  std::vector<Message> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].uMsg, KVXUSB_MSG_READ_ERROR);
  EXPECT_EQ(messages[0].param1, ERR_READ_REPORT);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "returned by ReadOverlapped()"));

  // The reader stopped by itself: a deactivation must leave it stopped.
  EXPECT_TRUE(device->Deactivate());
  Sleep(100);
  EXPECT_EQ(bus.PendingReadCount(id), 0);
  bus.PushInputReport(id, Buttons({1}));
  Sleep(50);
  EXPECT_EQ(log.Messages().size(), 1u);

  ASSERT_TRUE(device->Activate(0));
  bus.PushInputReport(id, Buttons({1}));
  ASSERT_TRUE(log.WaitForCount(2));
  EXPECT_EQ(log.Messages()[1].param1, 8u);
}

TEST_F(UsbHidDeviceTest, VanishedDeviceStopsQuietlyAndLeavesNothingOpen) {
  auto id = AddButtons();
  {
    auto device = Active(id);
    for (int i = 0; i < 100 && bus.PendingReadCount(id) == 0; ++i) Sleep(10);
    bus.Unplug(id);
    for (int i = 0; i < 100 && device->IsActive(); ++i) Sleep(10);
    EXPECT_FALSE(device->IsActive());
    EXPECT_TRUE(log.Messages().empty());  // a gone device is no read error
    device->Activate(0);  // the reader starts, finds the device gone and stops again
    for (int i = 0; i < 100 && device->IsActive(); ++i) Sleep(10);
    EXPECT_FALSE(device->IsActive());
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(device->CloseHidDevice());
    EXPECT_EQ(device->GetHidHandle(), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(bus.OpenHandleCount(), 0);
  EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
}

TEST_F(UsbHidDeviceTest, CloseStopsTheReaderAndReleasesEverything) {
  auto id = AddButtons();
  std::weak_ptr<TestDevice> watched;
  {
    auto device = Active(id);
    watched = device;
    EXPECT_GE(bus.OpenHandleCount(id), 2);  // plain and overlapped
    EXPECT_TRUE(device->CloseHidDevice());
    EXPECT_EQ(device->ledModes, std::vector<uint32_t>{255});
    EXPECT_FALSE(device->IsStarted());
    EXPECT_EQ(bus.OpenHandleCount(id), 0);
    EXPECT_TRUE(device->CloseHidDevice());  // a second close does nothing
    EXPECT_EQ(device->ledModes.size(), 1u);
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
}

// An upgrade that hangs holds a close for 2000 ms, not longer; a second upgrade is refused while
// the first still runs and accepted once it ended.
TEST_F(UsbHidDeviceTest, OneUpgradeThreadAtATimeAndCloseWaitsForItBounded) {
  auto device = Open(AddButtons());
  ScopedHandle2 release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> ended{false};
  ASSERT_TRUE(device->StartUpgrade([&, event = release.Get()](HANDLE) {
    WaitForSingleObject(event, 10000);
    ended = true;
    return DWORD{0};
  }));
  EXPECT_TRUE(device->UpgradeRunning());
  EXPECT_FALSE(device->StartUpgrade([](HANDLE) { return DWORD{0}; }));

  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(device->CloseHidDevice());
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 5000u);
  EXPECT_FALSE(ended);
  EXPECT_EQ(bus.OpenHandleCount(), 0);

  SetEvent(release.Get());
  for (int i = 0; i < 250 && device->UpgradeRunning(); ++i) Sleep(20);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(device->StartUpgrade([](HANDLE) { return DWORD{0}; }));
}

// ---- Arrival and removal ------------------------------------------------------------------------

TEST_F(UsbHidDeviceTest, ArrivalIsSentOnceAndRemovalOnClose) {
  NotifyWindow window;
  struct Case {
    USHORT vendor, product;
    uint32_t code;
    bool infoOnConnect;
    bool arrivalSent;
    bool sentOnClose;
  };
  const Case cases[] = {
      {kVendor, 2320, KVXUSB_CONNECT_ARRIVED, false, true, false},
      {kVendor, 2320, KVXUSB_CONNECT_ARRIVED_AFTER_RESUME, true, true, false},
      {0x07B4, 523, KVXUSB_CONNECT_ARRIVED, false, false, false},  // announces itself
      {0x07B4, 523, KVXUSB_CONNECT_ARRIVED_AFTER_RESUME, false, true, false},
      {kVendor, 2320, KVXUSB_CONNECT_REMOVED, false, true, true},
      {kVendor, 2320, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.product << " code " << c.code);
    auto id = bus.AddDevice(simbus::ButtonDevice(c.vendor, c.product, 8, 2, 2));
    auto device = Open(id);
    device->serial = "12345678";
    device->SetInstanceId(260);
    ASSERT_TRUE(Start(device));
    device->EnableDeviceConnectedWithDeviceInfo(c.infoOnConnect);
    device->SetPendingConnectCode(c.code);
    ASSERT_TRUE(device->RegisterHidDevice(window.Get(), 3));
    EXPECT_EQ(bus.NotificationRegistrationCount(), 1);
    std::vector<Message> messages = log.Messages();
    ASSERT_EQ(messages.size(), c.arrivalSent ? 1u : 0u);
    if (c.arrivalSent) {
      EXPECT_EQ(messages[0].uMsg, KVXUSB_MSG_DEVICE_CHANGE);
      EXPECT_EQ(messages[0].param1, c.code);
      EXPECT_EQ(messages[0].hasArrival, c.infoOnConnect);
      if (c.infoOnConnect) {
        EXPECT_EQ(messages[0].arrival.wNumberOfDevices, 3);
        EXPECT_EQ(messages[0].arrival.Description.dwDevInstance, 260u);
        EXPECT_STREQ(messages[0].arrival.Description.szSerialNumber, "12345678");
      }
    }
    // The next message carries no stale arrival record.
    device->SendWithWord(KVXUSB_MSG_BUTTON, 2);
    EXPECT_EQ(log.Messages().back().param2, 0u);
    log.Clear();

    if (c.code == KVXUSB_CONNECT_REMOVED || c.code == 0) device->SetPendingConnectCode(c.code);
    EXPECT_TRUE(device->CloseHidDevice());
    messages = log.Messages();
    ASSERT_EQ(messages.size(), c.sentOnClose ? 1u : 0u);
    if (c.sentOnClose) {
      EXPECT_EQ(messages[0].param1, KVXUSB_CONNECT_REMOVED);
    }
    EXPECT_EQ(bus.NotificationRegistrationCount(), 0);
    log.Clear();
  }
}

TEST_F(UsbHidDeviceTest, RegistrationFailsWithoutAWindowAndCloseOfAnUnopenedDeviceIsQuiet) {
  auto device = Open(AddButtons());
  ASSERT_TRUE(Start(device));
  device->SetPendingConnectCode(KVXUSB_CONNECT_ARRIVED);
  EXPECT_FALSE(device->RegisterHidDevice(nullptr, 1));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "after RegisterDeviceNotification()"));
  EXPECT_TRUE(device->CloseHidDevice());
  EXPECT_TRUE(log.Messages().empty());  // an arrival never sent is not sent at close either

  TestDevice never;
  never.SetPendingConnectCode(KVXUSB_CONNECT_REMOVED);
  EXPECT_TRUE(never.CloseHidDevice());
  EXPECT_TRUE(never.ledModes.empty());
}

TEST_F(UsbHidDeviceTest, TheParam2WordIsClearedAfterEachMessage) {
  auto device = Active(AddButtons());
  device->SetWord(0x1234);
  device->SendWithWord(KVXUSB_MSG_STATUS, 27);
  device->SendWithWord(KVXUSB_MSG_STATUS, 22);
  std::vector<Message> messages = log.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].param2, 0x1234u);
  EXPECT_EQ(messages[1].param2, 0u);
}

TEST_F(UsbHidDeviceTest, AnExceptionFromTheCallbackIsContained) {
  auto id = AddButtons();
  auto device = Active(id);
  device->SetPrimary(1, 6);
  device->SetPrimary(2, 8);
  log.hook = [](const Message& m) {
    if (m.param1 == 6) throw std::runtime_error("callback failure");
  };
  bus.PushInputReport(id, Buttons({1}));
  bus.PushInputReport(id, Buttons({1, 2}));
  ASSERT_TRUE(log.WaitForCount(1));
  EXPECT_EQ(ButtonMessages(log.Messages()), std::vector<uint64_t>{8});
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "Exception in SendDeviceData"));
}

// ---- Lifetime of a device whose reader is busy ------------------------------------------------

TEST_F(UsbHidDeviceTest, ClosedWhileTheReaderIsInTheCallbackStaysAliveUntilItReturns) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(60), "close while the reader is in the callback");
  auto id = AddButtons();
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  HANDLE inCallback = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::weak_ptr<TestDevice> watched;
  {
    auto device = Active(id);
    device->WatchDestruction(destroyed);
    device->SetPrimary(1, 2);
    device->SetPrimary(2, 4);
    watched = device;
    log.hook = [&](const Message& m) {
      if (m.param1 == 2) {
        SetEvent(inCallback);
        WaitForSingleObject(release, 20000);
      }
    };
    bus.PushInputReport(id, Buttons({1, 2}));  // two presses: the second is still to come
    ASSERT_EQ(WaitForSingleObject(inCallback, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(device->CloseHidDevice());  // gave up waiting for the reader
    EXPECT_TRUE(kvxtest::LogContains("ERROR", "hid report input thread termination"));
  }
  // The list would have dropped its reference here; the reader still uses the object.
  EXPECT_EQ(destroyed->load(), 0);
  EXPECT_FALSE(watched.expired());
  EXPECT_GT(bus.OpenHandleCount(id), 0);

  SetEvent(release);
  for (int i = 0; i < 500 && !watched.expired(); ++i) Sleep(10);
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(destroyed->load(), 1);
  for (int i = 0; i < 100 && bus.OpenHandleCount() > 0; ++i) Sleep(10);
  EXPECT_EQ(bus.OpenHandleCount(), 0);
  EXPECT_EQ(bus.LivePreparsedDataCount(), 0);
  // The second press came after the close: it was dropped, not delivered.
  EXPECT_EQ(ButtonMessages(log.Messages()), std::vector<uint64_t>{2});
  CloseHandle(inCallback);
  CloseHandle(release);
}

TEST_F(UsbHidDeviceTest, TheCallbackMayDeactivateItsOwnDevice) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "deactivation from inside the callback");
  auto id = AddButtons();
  auto device = Active(id);
  device->SetPrimary(1, 2);
  std::atomic<DWORD> tookMs{0};
  log.hook = [&](const Message&) {
    DWORD start = GetTickCount();
    device->Deactivate();
    tookMs = GetTickCount() - start;
  };
  bus.PushInputReport(id, Buttons({1}));
  ASSERT_TRUE(log.WaitForCount(1));
  for (int i = 0; i < 100 && device->IsActive(); ++i) Sleep(10);
  EXPECT_FALSE(device->IsActive());
  EXPECT_LT(tookMs.load(), 1000u);  // no wait for its own answer
  log.hook = nullptr;
  EXPECT_TRUE(device->CloseHidDevice());
}

// ---- Reports that were already waiting ----------------------------------------------------------

// Reports that come while the callback runs wait in the device's queue; each later read ends at
// once and is handled without a wait, in order, none lost.
TEST_F(UsbHidDeviceTest, ReportsThatComeWhileTheCallbackRunsFollowInOrder) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "reports pushed from the callback");
  auto id = AddButtons();
  auto device = Active(id);
  for (uint32_t usage = 1; usage <= 8; ++usage) device->SetPrimary(usage, 10 * usage);
  log.hook = [&](const Message& m) {
    if (m.param1 != 10) return;
    bus.PushInputReport(id, Buttons({2}));
    bus.PushInputReport(id, Buttons({2, 3}));
    bus.PushInputReport(id, Buttons({}));
  };
  ASSERT_TRUE(bus.PushInputReport(id, Buttons({1})));
  ASSERT_TRUE(log.WaitForCount(6));
  Sleep(50);
  EXPECT_EQ(ButtonMessages(log.Messages()), (std::vector<uint64_t>{10, 11, 20, 30, 21, 31}));
  log.hook = nullptr;
  EXPECT_TRUE(device->CloseHidDevice());
  EXPECT_EQ(bus.OpenHandleCount(), 0);
}

// A read that ends at once is handled without a wait only when nothing was asked of the reader:
// a deactivation or a close from inside the callback goes before the report already waiting,
// which is then not delivered.
TEST_F(UsbHidDeviceTest, AnOrderFromTheCallbackGoesBeforeAWaitingReport) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "orders from inside the callback");
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "deactivate");
    auto id = AddButtons();
    {
      auto device = Active(id);
      device->SetPrimary(1, 2);
      log.hook = [&](const Message&) {
        bus.PushInputReport(id, Buttons({}));  // waits in the queue: no read is out
        if (close) {
          device->CloseHidDevice();
        } else {
          device->Deactivate();
        }
      };
      ASSERT_TRUE(bus.PushInputReport(id, Buttons({1})));
      ASSERT_TRUE(log.WaitForCount(1));
      for (int i = 0; i < 100 && device->IsActive(); ++i) Sleep(10);
      EXPECT_FALSE(device->IsActive());
      Sleep(100);
      log.hook = nullptr;
      EXPECT_EQ(bus.PendingReadCount(id), 0);
      if (!close) {
        EXPECT_TRUE(device->CloseHidDevice());
      }
      EXPECT_TRUE(readers.WaitForAll(5000));
    }
    EXPECT_EQ(bus.OpenHandleCount(), 0);
    EXPECT_EQ(ButtonMessages(log.Take()), std::vector<uint64_t>{2});  // not the release (3)
  }
}

}  // namespace
