// A HID manager that reaches no device: every operation logs the refusal with status 12 and
// answers ERR_NOT_SUPPORTED without touching its arguments (out arguments stay as the caller
// left them, the callback is never called). The plug-in hands it out wherever no device
// manager is available, so that callers never hold a null manager.
//
// Header-only; logs under the tag of the library that includes it (KVX_LOG_TAG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/Log.h"
#include "kvxusblb/HidManagerBase.h"

class NotSupportedHidManager : public CHidManagerBase {
 public:
  NotSupportedHidManager() = default;
  ~NotSupportedHidManager() override = default;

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
  // No device is reachable through this manager: the count is 0, not the status.
  uint32_t GetNumHidDevices(uint32_t) override {
    Refuse("GetNumHidDevices");
    return 0;
  }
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

 private:
  static HidManagerError Refuse(const char* operation) {
    KVX_LOG_ERROR_CODE(ERR_NOT_SUPPORTED,
                       (std::string("NotSupportedHidManager::") + operation).c_str());
    return ERR_NOT_SUPPORTED;
  }
};
