// The shape of the managers that hand every operation of the interface on to another manager.
// The derived class says where a call goes: `HoldTarget()` returns what reaches the target (a
// pointer for a fixed target; a `shared_ptr` for one that may be replaced meanwhile, which then
// stays alive until the call returns, since the holder lives to the end of the forwarding
// expression). It may also take a guard or choose a stand-in target there, per call. A derived
// class overrides the slots it handles differently and declares this base a friend when
// `HoldTarget` is not public.
//
// Header-only.
#pragma once

#include <cstdint>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

template <class Derived>
class ForwardingHidManager : public CHidManagerBase {
 public:
  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                       int32_t bOlympusSupport, uint64_t context, OrvelloSupport orvelloSupport,
                       QuenmarkSupport quenmarkSupport, Dolvane4Support dolvane4Support) override {
    return ForwardTarget()->Open(hidDevId, dwCallback, hInstance, bOlympusSupport, context,
                                 orvelloSupport, quenmarkSupport, dolvane4Support);
  }
  HidManagerError Close(uint32_t hidDevId) override { return ForwardTarget()->Close(hidDevId); }
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) override {
    return ForwardTarget()->Activate(hidDevId, dwCallback);
  }
  HidManagerError Deactivate(uint32_t hidDevId) override {
    return ForwardTarget()->Deactivate(hidDevId);
  }
  HidManagerError GetZMRNumber(uint32_t hidDevId, uint16_t* pZMRNumber) override {
    return ForwardTarget()->GetZMRNumber(hidDevId, pZMRNumber);
  }
  HidManagerError SetZMRNumber(uint32_t hidDevId, uint16_t zmrNumber) override {
    return ForwardTarget()->SetZMRNumber(hidDevId, zmrNumber);
  }
  HidManagerError GetSerialNumber(uint32_t hidDevId, char* pszSerialNumber,
                                  uint32_t bufferSize) override {
    return ForwardTarget()->GetSerialNumber(hidDevId, pszSerialNumber, bufferSize);
  }
  HidManagerError SetSerialNumber(uint32_t hidDevId, const char* pszSerialNumber) override {
    return ForwardTarget()->SetSerialNumber(hidDevId, pszSerialNumber);
  }
  HidManagerError SetLED(uint32_t hidDevId, uint32_t ledIndex, uint32_t offset,
                         uint32_t ledState) override {
    return ForwardTarget()->SetLED(hidDevId, ledIndex, offset, ledState);
  }
  HidManagerError AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button,
                                      ConfigEvents event) override {
    return ForwardTarget()->AssignButtonToEvent(hidDevId, button, event);
  }
  HidManagerError GetButtonEvent(uint32_t hidDevId, ConfigButtons button,
                                 ConfigEvents* pEvent) override {
    return ForwardTarget()->GetButtonEvent(hidDevId, button, pEvent);
  }
  HidManagerError AssignButtonToKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                              uint16_t uMod, uint16_t uUsage,
                                              uint16_t internalEvent) override {
    return ForwardTarget()->AssignButtonToKeyboardEvent(hidDevId, button, uMod, uUsage,
                                                        internalEvent);
  }
  HidManagerError GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                         uint16_t* pUsage, uint32_t* pInternalEvent) override {
    return ForwardTarget()->GetButtonKeyboardEvent(hidDevId, button, pMod, pUsage, pInternalEvent);
  }
  HidManagerError AssignButtonToBrowserEvent(uint32_t hidDevId, ConfigButtons button, uint16_t uMod,
                                             uint16_t uUsage, uint16_t internalEvent,
                                             uint32_t flag) override {
    return ForwardTarget()->AssignButtonToBrowserEvent(hidDevId, button, uMod, uUsage,
                                                       internalEvent, flag);
  }
  HidManagerError GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                        uint16_t* pUsage, uint32_t* pInternalEvent,
                                        uint32_t* pFlag) override {
    return ForwardTarget()->GetButtonBrowserEvent(hidDevId, button, pMod, pUsage, pInternalEvent,
                                                  pFlag);
  }
  HidManagerError SetEventMode(uint32_t hidDevId, EventMode mode) override {
    return ForwardTarget()->SetEventMode(hidDevId, mode);
  }
  HidManagerError GetEventMode(uint32_t hidDevId, EventMode* pMode) override {
    return ForwardTarget()->GetEventMode(hidDevId, pMode);
  }
  HidManagerError ResetToFactoryDefaults(uint32_t hidDevId) override {
    return ForwardTarget()->ResetToFactoryDefaults(hidDevId);
  }
  HidManagerError AssignButtonToWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                               uint16_t uMod, uint16_t uUsage,
                                               uint16_t internalEvent, uint32_t flag) override {
    return ForwardTarget()->AssignButtonToWindowsSREvent(hidDevId, button, uMod, uUsage,
                                                         internalEvent, flag);
  }
  HidManagerError GetButtonWindowsSREvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                          uint16_t* pUsage, uint32_t* pInternalEvent,
                                          uint32_t* pFlag) override {
    return ForwardTarget()->GetButtonWindowsSREvent(hidDevId, button, pMod, pUsage, pInternalEvent,
                                                    pFlag);
  }
  HidManagerError AssignButtonToDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                                  uint16_t uMod, uint16_t uUsage,
                                                  uint16_t internalEvent, uint32_t flag) override {
    return ForwardTarget()->AssignButtonToDragonForMacEvent(hidDevId, button, uMod, uUsage,
                                                            internalEvent, flag);
  }
  HidManagerError GetButtonDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                             uint16_t* pMod, uint16_t* pUsage,
                                             uint32_t* pInternalEvent, uint32_t* pFlag) override {
    return ForwardTarget()->GetButtonDragonForMacEvent(hidDevId, button, pMod, pUsage,
                                                       pInternalEvent, pFlag);
  }
  HidManagerError AssignButtonToDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button,
                                                      uint16_t uMod, uint16_t uUsage,
                                                      uint16_t internalEvent,
                                                      uint32_t flag) override {
    return ForwardTarget()->AssignButtonToDragonForWindowsEvent(hidDevId, button, uMod, uUsage,
                                                                internalEvent, flag);
  }
  HidManagerError GetButtonDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button,
                                                 uint16_t* pMod, uint16_t* pUsage,
                                                 uint32_t* pInternalEvent,
                                                 uint32_t* pFlag) override {
    return ForwardTarget()->GetButtonDragonForWindowsEvent(hidDevId, button, pMod, pUsage,
                                                           pInternalEvent, pFlag);
  }
  HidManagerError SetGQTConfiguration(uint32_t flags) override {
    return ForwardTarget()->SetGQTConfiguration(flags);
  }
  HidManagerError GetGQTConfiguration(uint32_t* pFlags) override {
    return ForwardTarget()->GetGQTConfiguration(pFlags);
  }
  HidManagerError SetTL2Mode(uint32_t hidDevId, uint32_t mode) override {
    return ForwardTarget()->SetTL2Mode(hidDevId, mode);
  }
  HidManagerError GetTL2Mode(uint32_t hidDevId, uint32_t* pMode) override {
    return ForwardTarget()->GetTL2Mode(hidDevId, pMode);
  }
  HidManagerError SetKeyboardMode(uint32_t hidDevId, uint32_t mode) override {
    return ForwardTarget()->SetKeyboardMode(hidDevId, mode);
  }
  HidManagerError GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode) override {
    return ForwardTarget()->GetKeyboardMode(hidDevId, pMode);
  }
  HidManagerError GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst,
                                      uint16_t* pSecond) override {
    return ForwardTarget()->GetLastButtonEvents(hidDevId, pFirst, pSecond);
  }
  HidManagerError SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                          int32_t on) override {
    return ForwardTarget()->SetBarcodeTriggerButton(hidDevId, button, on);
  }
  HidManagerError GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                          int32_t* pOn) override {
    return ForwardTarget()->GetBarcodeTriggerButton(hidDevId, button, pOn);
  }
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration configuration) override {
    return ForwardTarget()->SetDeviceConfiguration(hidDevId, configuration);
  }
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags) override {
    return ForwardTarget()->SetDeviceConfiguration(hidDevId, flags);
  }
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration* pConfiguration) override {
    return ForwardTarget()->GetDeviceConfiguration(hidDevId, pConfiguration);
  }
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags) override {
    return ForwardTarget()->GetDeviceConfiguration(hidDevId, pFlags);
  }
  HidManagerError GetDeviceStatus(uint32_t hidDevId, _KVXUSB_DeviceStatus* pStatus) override {
    return ForwardTarget()->GetDeviceStatus(hidDevId, pStatus);
  }
  HidManagerError UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage,
                                  uint32_t imageSize) override {
    return ForwardTarget()->UpgradeFirmware(hidDevId, pImage, imageSize);
  }
  HidManagerError SetTrackballSensitivity(uint32_t hidDevId,
                                          TrackballSensitivity sensitivity) override {
    return ForwardTarget()->SetTrackballSensitivity(hidDevId, sensitivity);
  }
  HidManagerError GetTrackballSensitivity(uint32_t hidDevId,
                                          TrackballSensitivity* pSensitivity) override {
    return ForwardTarget()->GetTrackballSensitivity(hidDevId, pSensitivity);
  }
  HidManagerError WriteCodepage(uint32_t hidDevId, uint16_t first, uint16_t second,
                                uint8_t third) override {
    return ForwardTarget()->WriteCodepage(hidDevId, first, second, third);
  }
  HidManagerError ReadCodepage(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird) override {
    return ForwardTarget()->ReadCodepage(hidDevId, pFirst, pSecond, pThird);
  }
  uint32_t GetNumHidDevices(uint32_t hidDevId) override {
    return ForwardTarget()->GetNumHidDevices(hidDevId);
  }
  HidManagerError DisplayState(uint32_t hidDevId, uint32_t state) override {
    return ForwardTarget()->DisplayState(hidDevId, state);
  }
  HidManagerError SetCommandMode(uint32_t hidDevId, uint32_t mode) override {
    return ForwardTarget()->SetCommandMode(hidDevId, mode);
  }
  HidManagerError GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* pInfo) override {
    return ForwardTarget()->GetDeviceInfo(index, pInfo);
  }
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* pInfo) override {
    return ForwardTarget()->GetDeviceInfoFromId(hidDevId, pInfo);
  }
  HidManagerError SetDirectMode(uint32_t hidDevId, uint32_t on) override {
    return ForwardTarget()->SetDirectMode(hidDevId, on);
  }
  HidManagerError GetDirectMode(uint32_t* pOn) override {
    return ForwardTarget()->GetDirectMode(pOn);
  }
  HidManagerError SetLedMode(uint32_t hidDevId, uint32_t ledCode) override {
    return ForwardTarget()->SetLedMode(hidDevId, ledCode);
  }
  HidManagerError GetProductString(uint32_t hidDevId, char* pszProductString,
                                   uint32_t bufferSize) override {
    return ForwardTarget()->GetProductString(hidDevId, pszProductString, bufferSize);
  }
  HidManagerError SetProductString(uint32_t hidDevId, const char* pszProductString) override {
    return ForwardTarget()->SetProductString(hidDevId, pszProductString);
  }
  HidManagerError GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier) override {
    return ForwardTarget()->GetFeatureIdentifier(hidDevId, pIdentifier);
  }
  HidManagerError SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier) override {
    return ForwardTarget()->SetFeatureIdentifier(hidDevId, identifier);
  }
  HidManagerError TransferSettings(uint32_t hidDevId, uint32_t transferCode,
                                   uint8_t* pBlock) override {
    return ForwardTarget()->TransferSettings(hidDevId, transferCode, pBlock);
  }
  HidManagerError SetCommandModeEx(uint32_t hidDevId, uint32_t mode, uint8_t* pBlock1,
                                   uint8_t* pBlock2) override {
    return ForwardTarget()->SetCommandModeEx(hidDevId, mode, pBlock1, pBlock2);
  }
  HidManagerError RemoveDevice(void* hDevice, uint32_t source) override {
    return ForwardTarget()->RemoveDevice(hDevice, source);
  }
  HidManagerError AddDevice(void* hDevice, uint32_t source) override {
    return ForwardTarget()->AddDevice(hDevice, source);
  }
  HidManagerError RegisterDevice(void* hDevice) override {
    return ForwardTarget()->RegisterDevice(hDevice);
  }
  HidManagerError AssignButtonToMessage(uint32_t hidDevId, uint32_t button, uint32_t message,
                                        uint32_t third) override {
    return ForwardTarget()->AssignButtonToMessage(hidDevId, button, message, third);
  }
  HidManagerError GetButtonMessage(uint32_t hidDevId, uint32_t button, uint32_t* pMessage,
                                   uint32_t* pAlternateMessage) override {
    return ForwardTarget()->GetButtonMessage(hidDevId, button, pMessage, pAlternateMessage);
  }
  HidManagerError SimulateButtonEvent(uint64_t wParam, uint64_t lParam) override {
    return ForwardTarget()->SimulateButtonEvent(wParam, lParam);
  }
  HidManagerError GetRegCommandMode(uint32_t devId, uint32_t* pMode) override {
    return ForwardTarget()->GetRegCommandMode(devId, pMode);
  }
  HidManagerError SetRegCommandMode(uint32_t devId, uint32_t mode) override {
    return ForwardTarget()->SetRegCommandMode(devId, mode);
  }
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t enable) override {
    return ForwardTarget()->EnableDeviceConnectedWithDeviceInfo(enable);
  }
  HidManagerError GetDeviceConnectedWithDeviceInfoEnabled(int32_t* pEnabled) override {
    return ForwardTarget()->GetDeviceConnectedWithDeviceInfoEnabled(pEnabled);
  }
  HidManagerError GetAllDeviceDescriptions(
      std::vector<_KVXUSB_DeviceDescription>& descriptions) override {
    return ForwardTarget()->GetAllDeviceDescriptions(descriptions);
  }
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices) override {
    return ForwardTarget()->GetAll3rdPartyDevices(devices);
  }

 protected:
  // The target of one call, held until the end of the full expression that forwards it.
  decltype(auto) ForwardTarget() { return static_cast<Derived&>(*this).HoldTarget(); }
};
