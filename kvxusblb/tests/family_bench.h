// Test bench of the report-level device families: simulated devices on the simulated HID bus,
// served by the real device classes inside a real device list, with the messages the devices
// send recorded and the per-user settings redirected to a private registry key.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimBus/SimHidBus.h"
#include "kvxusblb/DeviceFactory.h"
#include "manager/UsbHidDeviceList.h"
#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/UsbHidDevice.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"
#include "kvxusblb/testing/ScratchUserRegistry.h"

#include "factory/ReportLevelFamilies.h"
#include "families/recorders/KRT9400HidDevice.h"
#include "families/recorders/KRT9400_52HidDevice.h"
#include "families/recorders/KRT9450HidDevice.h"
#include "families/recorders/KRT9450_52HidDevice.h"
#include "families/recorders/KRTHidDevice.h"
#include "families/footswitches/UsbDVIFootSwitchHidDevice.h"
#include "families/footswitches/UsbFootSwitchHidDevice.h"
#include "families/footswitches/UsbFsw2320HidDevice.h"
#include "families/footswitches/UsbFsw2330HidDevice.h"
#include "families/transcriptionbox/UsbKestramodHidDevice.h"
#include "families/handmicrophones/UsbTessalineBCHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicIntBarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicUsBarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessalineClassicUsHidDevice.h"
#include "families/handmicrophones/UsbTessalineHidDevice.h"
#include "families/footswitches/UsbVecFootSwitchHidDevice.h"

namespace familytest {

using Messages = std::vector<uint64_t>;

constexpr USHORT kMaker = 0x0911;
constexpr USHORT kOtherFootSwitchMaker = 0x05F3;
constexpr DWORD kWaitMs = 10000;

// The device messages the devices send, as the device callback receives them.
using MessageLog = kvxtest::DeviceCallbackRecorder;

// HKEY_CURRENT_USER pointed at a scratch key for the test's life, so the devices' settings
// neither read nor change the user's; values are read and written below a device type's key.
class PrivateCurrentUser {
 public:
  PrivateCurrentUser() { EXPECT_TRUE(m_registry.Overridden()); }

  // The device type's settings key ("...\<type>\default"), created when missing.
  HKEY DeviceKey(const std::string& typeName) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(m_registry.Key(), DevicePath(typeName).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  // A REG_DWORD under the device type's key ("" subkey: the key itself); -1 when missing.
  int64_t Value(const std::string& typeName, const std::string& subKey, const std::string& name) {
    return m_registry.Number(DevicePath(typeName, subKey), name);
  }
  void SetValue(const std::string& typeName, const std::string& subKey, const std::string& name,
                DWORD value) {
    EXPECT_TRUE(m_registry.SetNumber(DevicePath(typeName, subKey), name, value));
  }

 private:
  static std::string DevicePath(const std::string& typeName, const std::string& subKey = "") {
    std::string path = "Control Panel\\Corvane Zevavu\\" + typeName + "\\default";
    return subKey.empty() ? path : path + "\\" + subKey;
  }

  kvxtest::ScratchUserRegistry m_registry{"KvxFamilyTests"};
};

// Button reports: bit (usage - 1) from byte 1 on; byte 0 is the report id.
inline simbus::Bytes ButtonReport(uint32_t mask, size_t length) {
  simbus::Bytes report(length, 0);
  for (size_t i = 1; i < length; ++i) report[i] = static_cast<uint8_t>(mask >> (8 * (i - 1)));
  return report;
}

// A set of usages as a report mask.
inline uint32_t Usages(std::initializer_list<uint32_t> usages) {
  uint32_t mask = 0;
  for (uint32_t usage : usages) mask |= 1u << (usage - 1);
  return mask;
}

// A button device of the given product with one 8-bit output value.
inline simbus::SimDeviceSpec ButtonSpec(USHORT vendor, USHORT product, USHORT buttons) {
  USHORT inputLength = static_cast<USHORT>(1 + (buttons + 7) / 8);
  return simbus::ButtonDevice(vendor, product, buttons, inputLength, 2);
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
inline simbus::SimDeviceSpec RecorderCommandSpec(USHORT product, const std::wstring& serial,
                                                 USHORT inputLength = 3) {
  simbus::SimDeviceSpec spec = simbus::CommandChannelDevice(kMaker, product, inputLength, 2);
  spec.caps.inputValues.clear();
  for (USAGE usage = 1; usage <= 8; ++usage) {
    spec.caps.inputButtons.push_back(
        simbus::SimButtonField{0xFFA0, usage, usage, 0, 0, static_cast<USHORT>(8 + usage - 1)});
  }
  spec.serialNumber = serial;
  spec.compositeId = "recorder-" + std::to_string(product);
  return spec;
}

// The bench: bus, registry, device list and message log.
class FamilyBench : public ::testing::Test {
 protected:
  struct Attached {
    simbus::SimHidBus::DeviceId id = -1;
    std::shared_ptr<UsbHidDevice> device;
    size_t reportLength = 0;
  };

  FamilyBench() : m_list(std::make_unique<UsbHidDeviceList>(ReportLevelFamilyFactory())) {}
  ~FamilyBench() override { m_list.reset(); }

  // Plugs the device in and runs it as the device manager would: the factory's object,
  // opened, listed, started and activated.
  Attached Attach(const simbus::SimDeviceSpec& spec) {
    Attached attached;
    attached.id = m_bus.AddDevice(spec);
    attached.reportLength = spec.caps.inputReportByteLength;
    std::string path = m_bus.Path(attached.id);
    attached.device = m_list->CreateDevice(path.c_str());
    if (!attached.device) {
      ADD_FAILURE() << "no device object for product " << spec.productId;
      return attached;
    }
    EXPECT_TRUE(attached.device->OpenHidDevice(path.c_str(), m_bus.DevInst(attached.id), FALSE));
    EXPECT_EQ(m_list->Add(attached.device), ERR_NONE);
    EXPECT_EQ(m_list->InitNewDevice(m_log.CallbackValue(), 0, m_log.Context()), ERR_NONE);
    EXPECT_EQ(m_list->Activate(attached.device->GetInstanceId(), m_log.CallbackValue()),
              ERR_NONE);
    EXPECT_TRUE(WaitForReader(attached));
    m_log.Take();
    return attached;
  }

  // Offers a further collection to the factory (a recorder's command collection).
  void Offer(simbus::SimHidBus::DeviceId id) {
    std::string path = m_bus.Path(id);
    EXPECT_EQ(m_list->CreateDevice(path.c_str()), nullptr);
  }

  // Waits until the device's reader waits for the next report: everything before was handled.
  bool WaitForReader(const Attached& attached) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (m_bus.PendingReadCount(attached.id) >= 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Sends one button report (the buttons held now) and returns the button messages it gave.
  Messages Report(const Attached& attached, uint32_t heldMask) {
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, ButtonReport(heldMask, attached.reportLength)));
    EXPECT_TRUE(WaitForReader(attached));
    return m_log.TakeButtons();
  }

  // The output values written to the device since the last call (byte 1 of each report).
  std::vector<uint32_t> TakeOutputValues(const Attached& attached) {
    std::vector<uint32_t> values;
    for (const simbus::Bytes& report : m_bus.TakeWrittenReports(attached.id)) {
      values.push_back(report.size() > 1 ? report[1] : 0xFFFFFFFFu);
    }
    return values;
  }

  simbus::SimHidBus m_bus;
  kvxusb::ScopedHidSystem m_install{&m_bus};
  PrivateCurrentUser m_registry;
  MessageLog m_log;
  std::unique_ptr<UsbHidDeviceList> m_list;
};

}  // namespace familytest
