// Every operation of the HID-manager interface as a table of calls, with out arguments preset
// to a pattern, so that tests of the refusing managers can check each operation's status, its
// log text and that it left every out argument alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/testing/DeviceCallbackRecorder.h"

namespace kvxtest {

// Out arguments preset to a pattern, so that a manager that writes any of them is caught.
struct OutArgs {
  static constexpr uint8_t kPattern = 0xA5;
  uint16_t u16a, u16b;
  uint32_t u32a, u32b;
  int32_t i32;
  uint8_t u8;
  ConfigEvents event;
  EventMode mode;
  TrackballSensitivity sensitivity;
  char text[64];
  uint8_t block1[64];
  uint8_t block2[20];
  _KVXUSB_DeviceInfo info;
  _KVXUSB_DeviceStatus status;
  _KVXUSB_DeviceConfiguration configuration;

  OutArgs() { std::memset(static_cast<void*>(this), kPattern, sizeof(*this)); }
  bool Untouched() const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(this);
    for (size_t i = 0; i < sizeof(*this); ++i) {
      if (bytes[i] != kPattern) return false;
    }
    return true;
  }
};

struct OperationCase {
  const char* name;  // the operation's name in the refusal's log text
  std::function<uint32_t(CHidManagerBase&, OutArgs&)> call;
};

inline const ConfigButtons kButton = static_cast<ConfigButtons>(3);

// Every operation of the interface, each called once with plausible arguments.
inline std::vector<OperationCase> AllOperations() {
  const uint64_t callback = HidDeviceCallbackToValue(&kvxtest::DeviceCallbackRecorder::Callback);
  return {
      {"Open",
       [callback](CHidManagerBase& m, OutArgs&) {
         return m.Open(0, callback, nullptr, 1, 77, ORVELLO_SUPPORT_ALL, QUENMARK_SUPPORT_ALL,
                       DOLVANE4_SUPPORT_ALL);
       }},
      {"Close", [](CHidManagerBase& m, OutArgs&) { return m.Close(0); }},
      {"Activate",
       [callback](CHidManagerBase& m, OutArgs&) { return m.Activate(0, callback); }},
      {"Deactivate", [](CHidManagerBase& m, OutArgs&) { return m.Deactivate(0); }},
      {"GetZMRNumber", [](CHidManagerBase& m, OutArgs& o) { return m.GetZMRNumber(0, &o.u16a); }},
      {"SetZMRNumber", [](CHidManagerBase& m, OutArgs&) { return m.SetZMRNumber(0, 3500); }},
      {"GetSerialNumber",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetSerialNumber(0, o.text, KVXUSB_SERIAL_NUMBER_BUFFER);
       }},
      {"SetSerialNumber",
       [](CHidManagerBase& m, OutArgs&) { return m.SetSerialNumber(0, "12345678"); }},
      {"SetLED", [](CHidManagerBase& m, OutArgs&) { return m.SetLED(0, 0, 0, KVXUSB_LED_ALL_OFF); }},
      {"AssignButtonToEvent",
       [](CHidManagerBase& m, OutArgs&) {
         return m.AssignButtonToEvent(0, kButton, static_cast<ConfigEvents>(5));
       }},
      {"GetButtonEvent",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetButtonEvent(0, kButton, &o.event); }},
      {"AssignButtonToKeyboardEvent",
       [](CHidManagerBase& m, OutArgs&) { return m.AssignButtonToKeyboardEvent(0, kButton, 1, 2, 3); }},
      {"GetButtonKeyboardEvent",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetButtonKeyboardEvent(0, kButton, &o.u16a, &o.u16b, &o.u32a);
       }},
      {"AssignButtonToBrowserEvent",
       [](CHidManagerBase& m, OutArgs&) {
         return m.AssignButtonToBrowserEvent(0, kButton, 1, 2, 3, 1);
       }},
      {"GetButtonBrowserEvent",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetButtonBrowserEvent(0, kButton, &o.u16a, &o.u16b, &o.u32a, &o.u32b);
       }},
      {"SetEventMode",
       [](CHidManagerBase& m, OutArgs&) { return m.SetEventMode(0, static_cast<EventMode>(1)); }},
      {"GetEventMode", [](CHidManagerBase& m, OutArgs& o) { return m.GetEventMode(0, &o.mode); }},
      {"ResetToFactoryDefaults",
       [](CHidManagerBase& m, OutArgs&) { return m.ResetToFactoryDefaults(0); }},
      {"AssignButtonToWindowsSREvent",
       [](CHidManagerBase& m, OutArgs&) {
         return m.AssignButtonToWindowsSREvent(0, kButton, 1, 2, 3, 0);
       }},
      {"GetButtonWindowsSREvent",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetButtonWindowsSREvent(0, kButton, &o.u16a, &o.u16b, &o.u32a, &o.u32b);
       }},
      {"AssignButtonToDragonForMacEvent",
       [](CHidManagerBase& m, OutArgs&) {
         return m.AssignButtonToDragonForMacEvent(0, kButton, 1, 2, 3, 0);
       }},
      {"GetButtonDragonForMacEvent",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetButtonDragonForMacEvent(0, kButton, &o.u16a, &o.u16b, &o.u32a, &o.u32b);
       }},
      {"AssignButtonToDragonForWindowsEvent",
       [](CHidManagerBase& m, OutArgs&) {
         return m.AssignButtonToDragonForWindowsEvent(0, kButton, 1, 2, 3, 0);
       }},
      {"GetButtonDragonForWindowsEvent",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetButtonDragonForWindowsEvent(0, kButton, &o.u16a, &o.u16b, &o.u32a, &o.u32b);
       }},
      {"SetGQTConfiguration", [](CHidManagerBase& m, OutArgs&) { return m.SetGQTConfiguration(1); }},
      {"GetGQTConfiguration",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetGQTConfiguration(&o.u32a); }},
      {"SetTL2Mode", [](CHidManagerBase& m, OutArgs&) { return m.SetTL2Mode(0, 1); }},
      {"GetTL2Mode", [](CHidManagerBase& m, OutArgs& o) { return m.GetTL2Mode(0, &o.u32a); }},
      {"SetKeyboardMode", [](CHidManagerBase& m, OutArgs&) { return m.SetKeyboardMode(0, 1); }},
      {"GetKeyboardMode",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetKeyboardMode(0, &o.u32a); }},
      {"GetLastButtonEvents",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetLastButtonEvents(0, &o.u16a, &o.u16b); }},
      {"SetBarcodeTriggerButton",
       [](CHidManagerBase& m, OutArgs&) { return m.SetBarcodeTriggerButton(0, kButton, 1); }},
      {"GetBarcodeTriggerButton",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetBarcodeTriggerButton(0, kButton, &o.i32); }},
      {"SetDeviceConfiguration",
       [](CHidManagerBase& m, OutArgs&) {
         return m.SetDeviceConfiguration(0, kvxusb::ZeroRecord<_KVXUSB_DeviceConfiguration>());
       }},
      {"SetDeviceConfiguration",
       [](CHidManagerBase& m, OutArgs&) { return m.SetDeviceConfiguration(0, uint32_t{4}); }},
      {"GetDeviceConfiguration",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetDeviceConfiguration(0, &o.configuration); }},
      {"GetDeviceConfiguration",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetDeviceConfiguration(0, &o.u32a); }},
      {"GetDeviceStatus",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetDeviceStatus(0, &o.status); }},
      {"UpgradeFirmware",
       [](CHidManagerBase& m, OutArgs& o) { return m.UpgradeFirmware(0, o.block1, sizeof(o.block1)); }},
      {"SetTrackballSensitivity",
       [](CHidManagerBase& m, OutArgs&) {
         return m.SetTrackballSensitivity(0, TRACKBALL_SENSITIVITY_DEFAULT);
       }},
      {"GetTrackballSensitivity",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetTrackballSensitivity(0, &o.sensitivity); }},
      {"WriteCodepage", [](CHidManagerBase& m, OutArgs&) { return m.WriteCodepage(0, 1, 2, 3); }},
      {"ReadCodepage",
       [](CHidManagerBase& m, OutArgs& o) { return m.ReadCodepage(0, &o.u16a, &o.u16b, &o.u8); }},
      {"GetNumHidDevices", [](CHidManagerBase& m, OutArgs&) { return m.GetNumHidDevices(0); }},
      {"DisplayState", [](CHidManagerBase& m, OutArgs&) { return m.DisplayState(0, 6); }},
      {"SetCommandMode", [](CHidManagerBase& m, OutArgs&) { return m.SetCommandMode(0, 1); }},
      {"GetDeviceInfo", [](CHidManagerBase& m, OutArgs& o) { return m.GetDeviceInfo(0, &o.info); }},
      {"GetDeviceInfoFromId",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetDeviceInfoFromId(0, &o.info); }},
      {"SetDirectMode", [](CHidManagerBase& m, OutArgs&) { return m.SetDirectMode(0, 1); }},
      {"GetDirectMode", [](CHidManagerBase& m, OutArgs& o) { return m.GetDirectMode(&o.u32a); }},
      {"SetLedMode", [](CHidManagerBase& m, OutArgs&) { return m.SetLedMode(0, 102); }},
      {"GetProductString",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetProductString(0, o.text, KVXUSB_PRODUCT_STRING_BUFFER);
       }},
      {"SetProductString",
       [](CHidManagerBase& m, OutArgs&) { return m.SetProductString(0, "product"); }},
      {"GetFeatureIdentifier",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetFeatureIdentifier(0, &o.u16a); }},
      {"SetFeatureIdentifier",
       [](CHidManagerBase& m, OutArgs&) { return m.SetFeatureIdentifier(0, 7); }},
      {"TransferSettings",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.TransferSettings(0, KVXUSB_TRANSFER_GETUSAGE2, o.block1);
       }},
      {"SetCommandModeEx",
       [](CHidManagerBase& m, OutArgs& o) { return m.SetCommandModeEx(0, 1105, o.block1, o.block2); }},
      {"RemoveDevice",
       [](CHidManagerBase& m, OutArgs&) { return m.RemoveDevice(nullptr, KVXUSB_SOURCE_POWER); }},
      {"AddDevice",
       [](CHidManagerBase& m, OutArgs&) {
         return m.AddDevice(nullptr, KVXUSB_SOURCE_DEVICE_CHANGE);
       }},
      {"RegisterDevice", [](CHidManagerBase& m, OutArgs&) { return m.RegisterDevice(nullptr); }},
      {"AssignButtonToMessage",
       [](CHidManagerBase& m, OutArgs&) { return m.AssignButtonToMessage(0, 1, 6, 0); }},
      {"GetButtonMessage",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetButtonMessage(0, 1, &o.u32a, &o.u32b); }},
      {"SimulateButtonEvent",
       [](CHidManagerBase& m, OutArgs&) { return m.SimulateButtonEvent(6, 0); }},
      {"GetRegCommandMode",
       [](CHidManagerBase& m, OutArgs& o) { return m.GetRegCommandMode(0x25120911, &o.u32a); }},
      {"SetRegCommandMode",
       [](CHidManagerBase& m, OutArgs&) {
         return m.SetRegCommandMode(0x25120911, KVXUSB_REG_COMMAND_MODE_DEFAULT);
       }},
      {"EnableDeviceConnectedWithDeviceInfo",
       [](CHidManagerBase& m, OutArgs&) { return m.EnableDeviceConnectedWithDeviceInfo(1); }},
      {"GetDeviceConnectedWithDeviceInfoEnabled",
       [](CHidManagerBase& m, OutArgs& o) {
         return m.GetDeviceConnectedWithDeviceInfoEnabled(&o.i32);
       }},
      {"GetAllDeviceDescriptions",
       [](CHidManagerBase& m, OutArgs&) {
         std::vector<_KVXUSB_DeviceDescription> descriptions(1);
         const uint32_t status = m.GetAllDeviceDescriptions(descriptions);
         return descriptions.size() == 1 ? status : 0xDEADu;  // must not append or clear
       }},
      {"GetAll3rdPartyDevices",
       [](CHidManagerBase& m, OutArgs&) {
         std::vector<KVXUSB_3rdPartyDevice> devices(2);
         const uint32_t status = m.GetAll3rdPartyDevices(devices);
         return devices.size() == 2 ? status : 0xDEADu;
       }},
  };
}

}  // namespace kvxtest
