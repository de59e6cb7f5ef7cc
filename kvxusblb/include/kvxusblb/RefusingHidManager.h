// The shape of the managers that reach no device: every operation of the interface is refused
// through the derived class's `static HidManagerError Refuse(const char* operation)`, which logs
// and returns the refusal; arguments are never touched (out arguments stay as the caller left
// them) and the callback is never called. `static uint32_t CountAfterRefusal(HidManagerError)`
// says what GetNumHidDevices answers after its refusal. A derived class declares this base a
// friend when those two are not public.
//
// Header-only.
#pragma once

#include <cstdint>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

template <class Derived>
class RefusingHidManager : public CHidManagerBase {
 public:
  HidManagerError Open(uint32_t, uint64_t, void*, int32_t, uint64_t, OrvelloSupport,
                       QuenmarkSupport, Dolvane4Support) override {
    return Derived::Refuse("Open");
  }
  HidManagerError Close(uint32_t) override { return Derived::Refuse("Close"); }
  HidManagerError Activate(uint32_t, uint64_t) override { return Derived::Refuse("Activate"); }
  HidManagerError Deactivate(uint32_t) override { return Derived::Refuse("Deactivate"); }
  HidManagerError GetZMRNumber(uint32_t, uint16_t*) override { return Derived::Refuse("GetZMRNumber"); }
  HidManagerError SetZMRNumber(uint32_t, uint16_t) override { return Derived::Refuse("SetZMRNumber"); }
  HidManagerError GetSerialNumber(uint32_t, char*, uint32_t) override {
    return Derived::Refuse("GetSerialNumber");
  }
  HidManagerError SetSerialNumber(uint32_t, const char*) override {
    return Derived::Refuse("SetSerialNumber");
  }
  HidManagerError SetLED(uint32_t, uint32_t, uint32_t, uint32_t) override {
    return Derived::Refuse("SetLED");
  }
  HidManagerError AssignButtonToEvent(uint32_t, ConfigButtons, ConfigEvents) override {
    return Derived::Refuse("AssignButtonToEvent");
  }
  HidManagerError GetButtonEvent(uint32_t, ConfigButtons, ConfigEvents*) override {
    return Derived::Refuse("GetButtonEvent");
  }
  HidManagerError AssignButtonToKeyboardEvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                              uint16_t) override {
    return Derived::Refuse("AssignButtonToKeyboardEvent");
  }
  HidManagerError GetButtonKeyboardEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*,
                                         uint32_t*) override {
    return Derived::Refuse("GetButtonKeyboardEvent");
  }
  HidManagerError AssignButtonToBrowserEvent(uint32_t, ConfigButtons, uint16_t, uint16_t, uint16_t,
                                             uint32_t) override {
    return Derived::Refuse("AssignButtonToBrowserEvent");
  }
  HidManagerError GetButtonBrowserEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*,
                                        uint32_t*) override {
    return Derived::Refuse("GetButtonBrowserEvent");
  }
  HidManagerError SetEventMode(uint32_t, EventMode) override { return Derived::Refuse("SetEventMode"); }
  HidManagerError GetEventMode(uint32_t, EventMode*) override { return Derived::Refuse("GetEventMode"); }
  HidManagerError ResetToFactoryDefaults(uint32_t) override {
    return Derived::Refuse("ResetToFactoryDefaults");
  }
  HidManagerError AssignButtonToWindowsSREvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                               uint16_t, uint32_t) override {
    return Derived::Refuse("AssignButtonToWindowsSREvent");
  }
  HidManagerError GetButtonWindowsSREvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*,
                                          uint32_t*) override {
    return Derived::Refuse("GetButtonWindowsSREvent");
  }
  HidManagerError AssignButtonToDragonForMacEvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                                  uint16_t, uint32_t) override {
    return Derived::Refuse("AssignButtonToDragonForMacEvent");
  }
  HidManagerError GetButtonDragonForMacEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*,
                                             uint32_t*, uint32_t*) override {
    return Derived::Refuse("GetButtonDragonForMacEvent");
  }
  HidManagerError AssignButtonToDragonForWindowsEvent(uint32_t, ConfigButtons, uint16_t, uint16_t,
                                                      uint16_t, uint32_t) override {
    return Derived::Refuse("AssignButtonToDragonForWindowsEvent");
  }
  HidManagerError GetButtonDragonForWindowsEvent(uint32_t, ConfigButtons, uint16_t*, uint16_t*,
                                                 uint32_t*, uint32_t*) override {
    return Derived::Refuse("GetButtonDragonForWindowsEvent");
  }
  HidManagerError SetGQTConfiguration(uint32_t) override { return Derived::Refuse("SetGQTConfiguration"); }
  HidManagerError GetGQTConfiguration(uint32_t*) override { return Derived::Refuse("GetGQTConfiguration"); }
  HidManagerError SetTL2Mode(uint32_t, uint32_t) override { return Derived::Refuse("SetTL2Mode"); }
  HidManagerError GetTL2Mode(uint32_t, uint32_t*) override { return Derived::Refuse("GetTL2Mode"); }
  HidManagerError SetKeyboardMode(uint32_t, uint32_t) override { return Derived::Refuse("SetKeyboardMode"); }
  HidManagerError GetKeyboardMode(uint32_t, uint32_t*) override {
    return Derived::Refuse("GetKeyboardMode");
  }
  HidManagerError GetLastButtonEvents(uint32_t, uint16_t*, uint16_t*) override {
    return Derived::Refuse("GetLastButtonEvents");
  }
  HidManagerError SetBarcodeTriggerButton(uint32_t, ConfigButtons, int32_t) override {
    return Derived::Refuse("SetBarcodeTriggerButton");
  }
  HidManagerError GetBarcodeTriggerButton(uint32_t, ConfigButtons, int32_t*) override {
    return Derived::Refuse("GetBarcodeTriggerButton");
  }
  HidManagerError SetDeviceConfiguration(uint32_t, _KVXUSB_DeviceConfiguration) override {
    return Derived::Refuse("SetDeviceConfiguration");
  }
  HidManagerError SetDeviceConfiguration(uint32_t, uint32_t) override {
    return Derived::Refuse("SetDeviceConfiguration");
  }
  HidManagerError GetDeviceConfiguration(uint32_t, _KVXUSB_DeviceConfiguration*) override {
    return Derived::Refuse("GetDeviceConfiguration");
  }
  HidManagerError GetDeviceConfiguration(uint32_t, uint32_t*) override {
    return Derived::Refuse("GetDeviceConfiguration");
  }
  HidManagerError GetDeviceStatus(uint32_t, _KVXUSB_DeviceStatus*) override {
    return Derived::Refuse("GetDeviceStatus");
  }
  HidManagerError UpgradeFirmware(uint32_t, const uint8_t*, uint32_t) override {
    return Derived::Refuse("UpgradeFirmware");
  }
  HidManagerError SetTrackballSensitivity(uint32_t, TrackballSensitivity) override {
    return Derived::Refuse("SetTrackballSensitivity");
  }
  HidManagerError GetTrackballSensitivity(uint32_t, TrackballSensitivity*) override {
    return Derived::Refuse("GetTrackballSensitivity");
  }
  HidManagerError WriteCodepage(uint32_t, uint16_t, uint16_t, uint8_t) override {
    return Derived::Refuse("WriteCodepage");
  }
  HidManagerError ReadCodepage(uint32_t, uint16_t*, uint16_t*, uint8_t*) override {
    return Derived::Refuse("ReadCodepage");
  }
  uint32_t GetNumHidDevices(uint32_t) override {
    return Derived::CountAfterRefusal(Derived::Refuse("GetNumHidDevices"));
  }
  HidManagerError DisplayState(uint32_t, uint32_t) override { return Derived::Refuse("DisplayState"); }
  HidManagerError SetCommandMode(uint32_t, uint32_t) override { return Derived::Refuse("SetCommandMode"); }
  HidManagerError GetDeviceInfo(uint32_t, _KVXUSB_DeviceInfo*) override {
    return Derived::Refuse("GetDeviceInfo");
  }
  HidManagerError GetDeviceInfoFromId(uint32_t, _KVXUSB_DeviceInfo*) override {
    return Derived::Refuse("GetDeviceInfoFromId");
  }
  HidManagerError SetDirectMode(uint32_t, uint32_t) override { return Derived::Refuse("SetDirectMode"); }
  HidManagerError GetDirectMode(uint32_t*) override { return Derived::Refuse("GetDirectMode"); }
  HidManagerError SetLedMode(uint32_t, uint32_t) override { return Derived::Refuse("SetLedMode"); }
  HidManagerError GetProductString(uint32_t, char*, uint32_t) override {
    return Derived::Refuse("GetProductString");
  }
  HidManagerError SetProductString(uint32_t, const char*) override {
    return Derived::Refuse("SetProductString");
  }
  HidManagerError GetFeatureIdentifier(uint32_t, uint16_t*) override {
    return Derived::Refuse("GetFeatureIdentifier");
  }
  HidManagerError SetFeatureIdentifier(uint32_t, uint16_t) override {
    return Derived::Refuse("SetFeatureIdentifier");
  }
  HidManagerError TransferSettings(uint32_t, uint32_t, uint8_t*) override {
    return Derived::Refuse("TransferSettings");
  }
  HidManagerError SetCommandModeEx(uint32_t, uint32_t, uint8_t*, uint8_t*) override {
    return Derived::Refuse("SetCommandModeEx");
  }
  HidManagerError RemoveDevice(void*, uint32_t) override { return Derived::Refuse("RemoveDevice"); }
  HidManagerError AddDevice(void*, uint32_t) override { return Derived::Refuse("AddDevice"); }
  HidManagerError RegisterDevice(void*) override { return Derived::Refuse("RegisterDevice"); }
  HidManagerError AssignButtonToMessage(uint32_t, uint32_t, uint32_t, uint32_t) override {
    return Derived::Refuse("AssignButtonToMessage");
  }
  HidManagerError GetButtonMessage(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
    return Derived::Refuse("GetButtonMessage");
  }
  HidManagerError SimulateButtonEvent(uint64_t, uint64_t) override {
    return Derived::Refuse("SimulateButtonEvent");
  }
  HidManagerError GetRegCommandMode(uint32_t, uint32_t*) override {
    return Derived::Refuse("GetRegCommandMode");
  }
  HidManagerError SetRegCommandMode(uint32_t, uint32_t) override {
    return Derived::Refuse("SetRegCommandMode");
  }
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t) override {
    return Derived::Refuse("EnableDeviceConnectedWithDeviceInfo");
  }
  HidManagerError GetDeviceConnectedWithDeviceInfoEnabled(int32_t*) override {
    return Derived::Refuse("GetDeviceConnectedWithDeviceInfoEnabled");
  }
  HidManagerError GetAllDeviceDescriptions(std::vector<_KVXUSB_DeviceDescription>&) override {
    return Derived::Refuse("GetAllDeviceDescriptions");
  }
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>&) override {
    return Derived::Refuse("GetAll3rdPartyDevices");
  }
};
