// Test bench of the device manager: a CHidManager over the simulated HID bus, with the device
// events it delivers recorded, the per-user settings redirected to a private registry key, and
// device classes whose answers a test can script.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "kvxusblb/DeviceFactory.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"
#include "manager/DeviceNotificationHandler.h"
#include "manager/DeviceSupportManager.h"
#include "manager/UsbHidDeviceList.h"
#include "kvxusblb/HidSystem.h"
#include "families/recorders/KRTHidDevice.h"
#include "families/footswitches/UsbFootSwitchHidDevice.h"

namespace managertest {

constexpr USHORT kMaker = 0x0911;
constexpr USHORT kFootSwitch = 6212;  // served by UsbFootSwitchHidDevice (6212..6217)
constexpr DWORD kWaitMs = 5000;

// The device events the manager under test delivers.
using Event = kvxtest::DeviceMessage;
using EventRecorder = kvxtest::DeviceCallbackRecorder;

// HKEY_CURRENT_USER pointed at a scratch key for the test's life, so device settings neither
// read nor change the user's; values are read and written below the manager's settings key.
class PrivateCurrentUser {
 public:
  PrivateCurrentUser() { EXPECT_TRUE(m_registry.Overridden()); }

  // A REG_DWORD below the settings key; -1 when missing.
  int64_t Value(const std::string& subKey, const std::string& name) const {
    return m_registry.Number(SettingsPath(subKey), name);
  }
  void SetValue(const std::string& subKey, const std::string& name, DWORD value) const {
    EXPECT_TRUE(m_registry.SetNumber(SettingsPath(subKey), name, value));
  }

 private:
  static std::string SettingsPath(const std::string& subKey) {
    return std::string(CHidManager::kSettingsKey) + "\\" + subKey;
  }

  kvxtest::ScratchUserRegistry m_registry{"KvxManagerTests"};
};

// What a scripted device answers, by ProductID. Tests fill it before the devices are made.
struct DeviceScript {
  HidManagerError setZmrNumber = ERR_NONE;
  HidManagerError getZmrNumber = ERR_NONE;
  uint16_t zmrNumber = 0;
  bool activateFails = false;
};

class ScriptBook {
 public:
  static ScriptBook& Instance() {
    static ScriptBook book;
    return book;
  }
  void Set(USHORT product, const DeviceScript& script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[product] = script;
  }
  DeviceScript Get(USHORT product) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_scripts.find(product);
    return it == m_scripts.end() ? DeviceScript{} : it->second;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts.clear();
  }

 private:
  std::mutex m_mutex;
  std::map<USHORT, DeviceScript> m_scripts;
};

// A foot switch whose model-number operations and activation answer what its script says.
class ScriptedFootSwitch : public UsbFootSwitchHidDevice {
 public:
  HidManagerError SetZMRNumber(uint16_t) override { return Script().setZmrNumber; }
  HidManagerError GetZMRNumber(uint16_t* pNumber) override {
    DeviceScript script = Script();
    if (script.getZmrNumber == ERR_NONE) *pNumber = script.zmrNumber;
    return script.getZmrNumber;
  }
  BOOL Activate(uint64_t dwCallback) override {
    if (Script().activateFails) return FALSE;
    return UsbFootSwitchHidDevice::Activate(dwCallback);
  }

 private:
  DeviceScript Script() { return ScriptBook::Instance().Get(m_interface.attributes.ProductID); }
};

// A foot switch of the maker with `buttons` pedals (one 8-bit output value).
inline simbus::SimDeviceSpec FootSwitchSpec(USHORT product = kFootSwitch, USHORT buttons = 3) {
  return simbus::ButtonDevice(kMaker, product, buttons, 2, 2);
}

// Button reports: bit (usage - 1) from byte 1 on; byte 0 is the report id.
inline simbus::Bytes PedalReport(uint32_t mask) {
  return simbus::Bytes{0, static_cast<uint8_t>(mask)};
}

// The button collection of a first-generation recorder: 16 button caps of one usage each.
inline simbus::SimDeviceSpec RecorderButtonSpec(USHORT product, const std::wstring& serial) {
  simbus::SimDeviceSpec spec = simbus::ButtonDevice(kMaker, product, 0, 3, 2);
  for (USAGE usage = 1; usage <= 16; ++usage) {
    spec.caps.inputButtons.push_back(
        simbus::SimButtonField{0x09, usage, usage, 0, 0, static_cast<USHORT>(8 + usage - 1)});
  }
  spec.serialNumber = serial;
  spec.compositeId = "recorder-" + std::to_string(product);
  return spec;
}

// The command collection of the same recorder: 8 button caps, a 2-byte status report and an
// 8-bit command value.
inline simbus::SimDeviceSpec RecorderCommandSpec(USHORT product, const std::wstring& serial) {
  simbus::SimDeviceSpec spec = simbus::CommandChannelDevice(kMaker, product, 3, 2);
  spec.caps.inputValues.clear();
  for (USAGE usage = 1; usage <= 8; ++usage) {
    spec.caps.inputButtons.push_back(
        simbus::SimButtonField{0xFFA0, usage, usage, 0, 0, static_cast<USHORT>(8 + usage - 1)});
  }
  spec.serialNumber = serial;
  spec.compositeId = "recorder-" + std::to_string(product);
  return spec;
}

// The factory of the bench: the foot switch rows serve scripted foot switches, the first
// recorder generation its own class.
inline DeviceFactory BenchFactory() {
  DeviceFactory factory;
  factory.SetCreator("UsbFootSwitchHidDevice", Creator<ScriptedFootSwitch>());
  factory.SetCreator("KRTHidDevice", Creator<KRTHidDevice>());
  return factory;
}

// The bench: bus, registry, recorder and the manager under test.
class ManagerBench : public ::testing::Test {
 protected:
  ManagerBench() { ScriptBook::Instance().Clear(); }
  ~ManagerBench() override {
    manager.reset();
    ExpectEverythingReleased();
    ScriptBook::Instance().Clear();
  }

  // A destroyed manager leaves nothing of the bus behind: no handle, preparsed data, device
  // set or notification registration.
  void ExpectEverythingReleased() {
    EXPECT_EQ(bus.OpenHandleCount(), 0) << "open handles";
    EXPECT_EQ(bus.LivePreparsedDataCount(), 0) << "preparsed data";
    EXPECT_EQ(bus.LiveDeviceInfoSetCount(), 0) << "device information sets";
    EXPECT_EQ(bus.NotificationRegistrationCount(), 0) << "notification registrations";
  }

  static CHidManager::Options BenchOptions() {
    CHidManager::Options options;
    options.factory = BenchFactory();
    // Disks only where a test asks for them, with a class of its own.
    options.createDiskDevice = nullptr;
    options.installWaitMs = 2000;
    options.installPollMs = 100;
    return options;
  }

  // Open with every kind of device admitted and the disk search off.
  // Waits until the devices found have registered for their removal notification (the list
  // asks the notification thread for it by a posted message).
  HidManagerError OpenManager(uint32_t hidDevId = 0,
                              OrvelloSupport orvello = ORVELLO_SUPPORT_NONE) {
    HidManagerError status =
        manager->Open(hidDevId, events.CallbackValue(), GetModuleHandleW(nullptr), 1,
                      events.Context(), orvello, QUENMARK_SUPPORT_ALL, DOLVANE4_SUPPORT_ALL);
    if (status == ERR_NONE) WaitForRegistrations();
    return status;
  }
  // Both interface classes, and the handle of every listed device.
  void WaitForRegistrations() {
    const int expected =
        2 + static_cast<int>(manager->GetNumHidDevices(0) + manager->OtherMakersDeviceCount(0));
    for (int i = 0; i < 250 && bus.NotificationRegistrationCount() < expected; ++i) Sleep(20);
    EXPECT_GE(bus.NotificationRegistrationCount(), expected) << "device registrations";
  }
  HidManagerError OpenAndActivate() {
    HidManagerError status = OpenManager();
    if (status != ERR_NONE) return status;
    return manager->Activate(0, 0);
  }
  // The instance numbers of the main list, in list order.
  std::vector<uint32_t> Instances() {
    std::vector<_KVXUSB_DeviceDescription> descriptions;
    manager->GetAllDeviceDescriptions(descriptions);
    std::vector<uint32_t> instances;
    for (const auto& d : descriptions) instances.push_back(d.dwDevInstance);
    return instances;
  }
  // Sends one window message to the notification window and waits for it to be handled.
  LRESULT SendToNotificationWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(manager->NotificationWindow(), message, wParam, lParam,
                                  SMTO_NORMAL, 10000, &result),
              0);
    return static_cast<LRESULT>(result);
  }
  // Presses and releases pedal 1 until the device answers (its reader may still be starting).
  bool PedalAnswers(simbus::SimHidBus::DeviceId device, int attempts = 50) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      bus.PushInputReport(device, PedalReport(1));
      bus.PushInputReport(device, PedalReport(0));
      if (events.WaitFor([](const Event& e) { return e.uMsg == KVXUSB_MSG_BUTTON; }, nullptr,
                         100)) {
        return true;
      }
    }
    return false;
  }

  simbus::SimHidBus bus;
  kvxusb::ScopedHidSystem installed{&bus};
  PrivateCurrentUser registry;
  EventRecorder events;
  std::unique_ptr<CHidManager> manager = std::make_unique<CHidManager>(BenchOptions());
};

}  // namespace managertest
