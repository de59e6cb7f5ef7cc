// A HID manager for the places where the server library has no way to the devices: every
// operation logs "ErrorHidManagerBase::<operation>" with the manager's code, leaves its
// arguments alone (out arguments stay as the caller left them, no callback is ever called) and
// answers that code, GetNumHidDevices included. Callers thus never hold a null manager.
//
// Two codes are in use: 12 (not supported) and 44 (the remote side of the session is gone, the
// base of DisconnectedHidManager). The objects hold no state; any thread may call them.
#pragma once

#include <cstdint>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

// Logs the refusal under the server library's tag and returns code.
HidManagerError RefuseErrorHidManagerOperation(HidManagerError code, const char* operation);

template <HidManagerError Code>
class ErrorHidManagerBase : public CHidManagerBase {
 public:
  static constexpr HidManagerError kCode = Code;

  ErrorHidManagerBase() = default;
  ~ErrorHidManagerBase() override = default;

  HidManagerError Open(uint32_t, uint64_t, void*, int32_t, uint64_t, OrvelloSupport,
                       QuenmarkSupport, Dolvane4Support) override {
    return Refuse("Open");
  }
  HidManagerError Close(uint32_t) override { return Refuse("Close"); }
  HidManagerError Activate(uint32_t, uint64_t) override { return Refuse("Activate"); }
  HidManagerError Deactivate(uint32_t) override { return Refuse("Deactivate"); }
  HidManagerError GetZMRNumber(uint32_t, uint16_t*) override { return Refuse("GetZMRNumber"); }
  HidManagerError SetZMRNumber(uint32_t, uint16_t) override { return Refuse("SetZMRNumber"); }
  HidManagerError GetSerialNumber(uint32_t, char*, uint32_t) override {
    return Refuse("GetSerialNumber");
  }
  HidManagerError SetSerialNumber(uint32_t, const char*) override {
    return Refuse("SetSerialNumber");
  }
  HidManagerError SetLED(uint32_t, uint32_t, uint32_t, uint32_t) override {
    return Refuse("SetLED");
  }
  HidManagerError AssignButtonToEvent(uint32_t, ConfigButtons, ConfigEvents) override {
    return Refuse("AssignButtonToEvent");
  }
  HidManagerError GetButtonEvent(uint32_t, ConfigButtons, ConfigEvents*) override {
    return Refuse("GetButtonEvent");
  }
  HidManagerError AssignButtonToKeyboardEvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                              uint16_t) override {
    return Refuse("AssignButtonToKeyboardEvent");
  }
  HidManagerError GetButtonKeyboardEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*,
                                         uint32_t*) override {
    return Refuse("GetButtonKeyboardEvent");
  }
  HidManagerError AssignButtonToBrowserEvent(uint32_t, ConfigButtons, uint16_t, uint16_t, uint16_t,
                                             uint32_t) override {
    return Refuse("AssignButtonToBrowserEvent");
  }
  HidManagerError GetButtonBrowserEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*,
                                        uint32_t*) override {
    return Refuse("GetButtonBrowserEvent");
  }
  HidManagerError SetEventMode(uint32_t, EventMode) override { return Refuse("SetEventMode"); }
  HidManagerError GetEventMode(uint32_t, EventMode*) override { return Refuse("GetEventMode"); }
  HidManagerError ResetToFactoryDefaults(uint32_t) override {
    return Refuse("ResetToFactoryDefaults");
  }
  HidManagerError AssignButtonToWindowsSREvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                               uint16_t, uint32_t) override {
    return Refuse("AssignButtonToWindowsSREvent");
  }
  HidManagerError GetButtonWindowsSREvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*,
                                          uint32_t*) override {
    return Refuse("GetButtonWindowsSREvent");
  }
  HidManagerError AssignButtonToDragonForMacEvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                                  uint16_t, uint32_t) override {
    return Refuse("AssignButtonToDragonForMacEvent");
  }
  HidManagerError GetButtonDragonForMacEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*,
                                             uint32_t*, uint32_t*) override {
    return Refuse("GetButtonDragonForMacEvent");
  }
  HidManagerError AssignButtonToDragonForWindowsEvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                                      uint16_t, uint32_t) override {
    return Refuse("AssignButtonToDragonForWindowsEvent");
  }
  HidManagerError GetButtonDragonForWindowsEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*,
                                                 uint32_t*, uint32_t*) override {
    return Refuse("GetButtonDragonForWindowsEvent");
  }
  HidManagerError SetGQTConfiguration(uint32_t) override { return Refuse("SetGQTConfiguration"); }
  HidManagerError GetGQTConfiguration(uint32_t*) override { return Refuse("GetGQTConfiguration"); }
  HidManagerError SetTL2Mode(uint32_t, uint32_t) override { return Refuse("SetTL2Mode"); }
  HidManagerError GetTL2Mode(uint32_t, uint32_t*) override { return Refuse("GetTL2Mode"); }
  HidManagerError SetKeyboardMode(uint32_t, uint32_t) override { return Refuse("SetKeyboardMode"); }
  HidManagerError GetKeyboardMode(uint32_t, uint32_t*) override {
    return Refuse("GetKeyboardMode");
  }
  HidManagerError GetLastButtonEvents(uint32_t, uint16_t*, uint16_t*) override {
    return Refuse("GetLastButtonEvents");
  }
  HidManagerError SetBarcodeTriggerButton(uint32_t, ConfigButtons, int32_t) override {
    return Refuse("SetBarcodeTriggerButton");
  }
  HidManagerError GetBarcodeTriggerButton(uint32_t, ConfigButtons, int32_t*) override {
    return Refuse("GetBarcodeTriggerButton");
  }
  HidManagerError SetDeviceConfiguration(uint32_t, _KVXUSB_DeviceConfiguration) override {
    return Refuse("SetDeviceConfiguration");
  }
  HidManagerError SetDeviceConfiguration(uint32_t, uint32_t) override {
    return Refuse("SetDeviceConfiguration");
  }
  HidManagerError GetDeviceConfiguration(uint32_t, _KVXUSB_DeviceConfiguration*) override {
    return Refuse("GetDeviceConfiguration");
  }
  HidManagerError GetDeviceConfiguration(uint32_t, uint32_t*) override {
    return Refuse("GetDeviceConfiguration");
  }
  HidManagerError GetDeviceStatus(uint32_t, _KVXUSB_DeviceStatus*) override {
    return Refuse("GetDeviceStatus");
  }
  HidManagerError UpgradeFirmware(uint32_t, const uint8_t*, uint32_t) override {
    return Refuse("UpgradeFirmware");
  }
  HidManagerError SetTrackballSensitivity(uint32_t, TrackballSensitivity) override {
    return Refuse("SetTrackballSensitivity");
  }
  HidManagerError GetTrackballSensitivity(uint32_t, TrackballSensitivity*) override {
    return Refuse("GetTrackballSensitivity");
  }
  HidManagerError WriteCodepage(uint32_t, uint16_t, uint16_t, uint8_t) override {
    return Refuse("WriteCodepage");
  }
  HidManagerError ReadCodepage(uint32_t, uint16_t*, uint16_t*, uint8_t*) override {
    return Refuse("ReadCodepage");
  }
  uint32_t GetNumHidDevices(uint32_t) override { return Refuse("GetNumHidDevices"); }
  HidManagerError DisplayState(uint32_t, uint32_t) override { return Refuse("DisplayState"); }
  HidManagerError SetCommandMode(uint32_t, uint32_t) override { return Refuse("SetCommandMode"); }
  HidManagerError GetDeviceInfo(uint32_t, _KVXUSB_DeviceInfo*) override {
    return Refuse("GetDeviceInfo");
  }
  HidManagerError GetDeviceInfoFromId(uint32_t, _KVXUSB_DeviceInfo*) override {
    return Refuse("GetDeviceInfoFromId");
  }
  HidManagerError SetDirectMode(uint32_t, uint32_t) override { return Refuse("SetDirectMode"); }
  HidManagerError GetDirectMode(uint32_t*) override { return Refuse("GetDirectMode"); }
  HidManagerError SetLedMode(uint32_t, uint32_t) override { return Refuse("SetLedMode"); }
  HidManagerError GetProductString(uint32_t, char*, uint32_t) override {
    return Refuse("GetProductString");
  }
  HidManagerError SetProductString(uint32_t, const char*) override {
    return Refuse("SetProductString");
  }
  HidManagerError GetFeatureIdentifier(uint32_t, uint16_t*) override {
    return Refuse("GetFeatureIdentifier");
  }
  HidManagerError SetFeatureIdentifier(uint32_t, uint16_t) override {
    return Refuse("SetFeatureIdentifier");
  }
  HidManagerError TransferSettings(uint32_t, uint32_t, uint8_t*) override {
    return Refuse("TransferSettings");
  }
  HidManagerError SetCommandModeEx(uint32_t, uint32_t, uint8_t*, uint8_t*) override {
    return Refuse("SetCommandModeEx");
  }
  HidManagerError RemoveDevice(void*, uint32_t) override { return Refuse("RemoveDevice"); }
  HidManagerError AddDevice(void*, uint32_t) override { return Refuse("AddDevice"); }
  HidManagerError RegisterDevice(void*) override { return Refuse("RegisterDevice"); }
  HidManagerError AssignButtonToMessage(uint32_t, uint32_t, uint32_t, uint32_t) override {
    return Refuse("AssignButtonToMessage");
  }
  HidManagerError GetButtonMessage(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
    return Refuse("GetButtonMessage");
  }
  HidManagerError SimulateButtonEvent(uint64_t, uint64_t) override {
    return Refuse("SimulateButtonEvent");
  }
  HidManagerError GetRegCommandMode(uint32_t, uint32_t*) override {
    return Refuse("GetRegCommandMode");
  }
  HidManagerError SetRegCommandMode(uint32_t, uint32_t) override {
    return Refuse("SetRegCommandMode");
  }
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t) override {
    return Refuse("EnableDeviceConnectedWithDeviceInfo");
  }
  HidManagerError GetDeviceConnectedWithDeviceInfoEnabled(int32_t*) override {
    return Refuse("GetDeviceConnectedWithDeviceInfoEnabled");
  }
  HidManagerError GetAllDeviceDescriptions(std::vector<_KVXUSB_DeviceDescription>&) override {
    return Refuse("GetAllDeviceDescriptions");
  }
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>&) override {
    return Refuse("GetAll3rdPartyDevices");
  }

 protected:
  static HidManagerError Refuse(const char* operation) {
    return RefuseErrorHidManagerOperation(Code, operation);
  }
};

// The not-supported manager that the server library falls back to while it has no manager of
// its own. Created on first use and never deleted: it is stateless, and callers may still
// reach it while the process ends.
ErrorHidManagerBase<ERR_NOT_SUPPORTED>& SharedNotSupportedHidManager();
