// A manager handed out as the sole owner while other objects share the manager it forwards to:
// the factory's fixed sets hand out their manager this way, so that their file operations and
// the expansion's device-operation extension can share or watch it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

class SharedHidManagerHandle final : public CHidManagerBase {
 public:
  explicit SharedHidManagerHandle(std::shared_ptr<CHidManagerBase> manager) : m_manager(std::move(manager)) {}

  // The manager every call goes to.
  CHidManagerBase& Target() const { return *m_manager; }

  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance, int32_t bOlympusSupport, uint64_t context, OrvelloSupport orvelloSupport, QuenmarkSupport quenmarkSupport, Dolvane4Support dolvane4Support) override {
    return m_manager->Open(hidDevId, dwCallback, hInstance, bOlympusSupport, context, orvelloSupport, quenmarkSupport, dolvane4Support);
  }
  HidManagerError Close(uint32_t hidDevId) override {
    return m_manager->Close(hidDevId);
  }
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) override {
    return m_manager->Activate(hidDevId, dwCallback);
  }
  HidManagerError Deactivate(uint32_t hidDevId) override {
    return m_manager->Deactivate(hidDevId);
  }
  HidManagerError GetZMRNumber(uint32_t hidDevId, uint16_t* pZMRNumber) override {
    return m_manager->GetZMRNumber(hidDevId, pZMRNumber);
  }
  HidManagerError SetZMRNumber(uint32_t hidDevId, uint16_t zmrNumber) override {
    return m_manager->SetZMRNumber(hidDevId, zmrNumber);
  }
  HidManagerError GetSerialNumber(uint32_t hidDevId, char* pszSerialNumber, uint32_t bufferSize) override {
    return m_manager->GetSerialNumber(hidDevId, pszSerialNumber, bufferSize);
  }
  HidManagerError SetSerialNumber(uint32_t hidDevId, const char* pszSerialNumber) override {
    return m_manager->SetSerialNumber(hidDevId, pszSerialNumber);
  }
  HidManagerError SetLED(uint32_t hidDevId, uint32_t ledIndex, uint32_t offset, uint32_t ledState) override {
    return m_manager->SetLED(hidDevId, ledIndex, offset, ledState);
  }
  HidManagerError AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button, ConfigEvents event) override {
    return m_manager->AssignButtonToEvent(hidDevId, button, event);
  }
  HidManagerError GetButtonEvent(uint32_t hidDevId, ConfigButtons button, ConfigEvents* pEvent) override {
    return m_manager->GetButtonEvent(hidDevId, button, pEvent);
  }
  HidManagerError AssignButtonToKeyboardEvent(uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) override {
    return m_manager->AssignButtonToKeyboardEvent(hidDevId, button, uMod, uUsage, internalEvent);
  }
  HidManagerError GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod, uint16_t* pUsage, uint32_t* pInternalEvent) override {
    return m_manager->GetButtonKeyboardEvent(hidDevId, button, pMod, pUsage, pInternalEvent);
  }
  HidManagerError AssignButtonToBrowserEvent(uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent, uint32_t flag) override {
    return m_manager->AssignButtonToBrowserEvent(hidDevId, button, uMod, uUsage, internalEvent, flag);
  }
  HidManagerError GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod, uint16_t* pUsage, uint32_t* pInternalEvent, uint32_t* pFlag) override {
    return m_manager->GetButtonBrowserEvent(hidDevId, button, pMod, pUsage, pInternalEvent, pFlag);
  }
  HidManagerError SetEventMode(uint32_t hidDevId, EventMode mode) override {
    return m_manager->SetEventMode(hidDevId, mode);
  }
  HidManagerError GetEventMode(uint32_t hidDevId, EventMode* pMode) override {
    return m_manager->GetEventMode(hidDevId, pMode);
  }
  HidManagerError ResetToFactoryDefaults(uint32_t hidDevId) override {
    return m_manager->ResetToFactoryDefaults(hidDevId);
  }
  HidManagerError AssignButtonToWindowsSREvent(uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent, uint32_t flag) override {
    return m_manager->AssignButtonToWindowsSREvent(hidDevId, button, uMod, uUsage, internalEvent, flag);
  }
  HidManagerError GetButtonWindowsSREvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod, uint16_t* pUsage, uint32_t* pInternalEvent, uint32_t* pFlag) override {
    return m_manager->GetButtonWindowsSREvent(hidDevId, button, pMod, pUsage, pInternalEvent, pFlag);
  }
  HidManagerError AssignButtonToDragonForMacEvent(uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent, uint32_t flag) override {
    return m_manager->AssignButtonToDragonForMacEvent(hidDevId, button, uMod, uUsage, internalEvent, flag);
  }
  HidManagerError GetButtonDragonForMacEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod, uint16_t* pUsage, uint32_t* pInternalEvent, uint32_t* pFlag) override {
    return m_manager->GetButtonDragonForMacEvent(hidDevId, button, pMod, pUsage, pInternalEvent, pFlag);
  }
  HidManagerError AssignButtonToDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent, uint32_t flag) override {
    return m_manager->AssignButtonToDragonForWindowsEvent(hidDevId, button, uMod, uUsage, internalEvent, flag);
  }
  HidManagerError GetButtonDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod, uint16_t* pUsage, uint32_t* pInternalEvent, uint32_t* pFlag) override {
    return m_manager->GetButtonDragonForWindowsEvent(hidDevId, button, pMod, pUsage, pInternalEvent, pFlag);
  }
  HidManagerError SetGQTConfiguration(uint32_t flags) override {
    return m_manager->SetGQTConfiguration(flags);
  }
  HidManagerError GetGQTConfiguration(uint32_t* pFlags) override {
    return m_manager->GetGQTConfiguration(pFlags);
  }
  HidManagerError SetTL2Mode(uint32_t hidDevId, uint32_t mode) override {
    return m_manager->SetTL2Mode(hidDevId, mode);
  }
  HidManagerError GetTL2Mode(uint32_t hidDevId, uint32_t* pMode) override {
    return m_manager->GetTL2Mode(hidDevId, pMode);
  }
  HidManagerError SetKeyboardMode(uint32_t hidDevId, uint32_t mode) override {
    return m_manager->SetKeyboardMode(hidDevId, mode);
  }
  HidManagerError GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode) override {
    return m_manager->GetKeyboardMode(hidDevId, pMode);
  }
  HidManagerError GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond) override {
    return m_manager->GetLastButtonEvents(hidDevId, pFirst, pSecond);
  }
  HidManagerError SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button, int32_t on) override {
    return m_manager->SetBarcodeTriggerButton(hidDevId, button, on);
  }
  HidManagerError GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button, int32_t* pOn) override {
    return m_manager->GetBarcodeTriggerButton(hidDevId, button, pOn);
  }
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId, _KVXUSB_DeviceConfiguration configuration) override {
    return m_manager->SetDeviceConfiguration(hidDevId, configuration);
  }
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags) override {
    return m_manager->SetDeviceConfiguration(hidDevId, flags);
  }
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId, _KVXUSB_DeviceConfiguration* pConfiguration) override {
    return m_manager->GetDeviceConfiguration(hidDevId, pConfiguration);
  }
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags) override {
    return m_manager->GetDeviceConfiguration(hidDevId, pFlags);
  }
  HidManagerError GetDeviceStatus(uint32_t hidDevId, _KVXUSB_DeviceStatus* pStatus) override {
    return m_manager->GetDeviceStatus(hidDevId, pStatus);
  }
  HidManagerError UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage, uint32_t imageSize) override {
    return m_manager->UpgradeFirmware(hidDevId, pImage, imageSize);
  }
  HidManagerError SetTrackballSensitivity(uint32_t hidDevId, TrackballSensitivity sensitivity) override {
    return m_manager->SetTrackballSensitivity(hidDevId, sensitivity);
  }
  HidManagerError GetTrackballSensitivity(uint32_t hidDevId, TrackballSensitivity* pSensitivity) override {
    return m_manager->GetTrackballSensitivity(hidDevId, pSensitivity);
  }
  HidManagerError WriteCodepage(uint32_t hidDevId, uint16_t first, uint16_t second, uint8_t third) override {
    return m_manager->WriteCodepage(hidDevId, first, second, third);
  }
  HidManagerError ReadCodepage(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond, uint8_t* pThird) override {
    return m_manager->ReadCodepage(hidDevId, pFirst, pSecond, pThird);
  }
  uint32_t GetNumHidDevices(uint32_t hidDevId) override {
    return m_manager->GetNumHidDevices(hidDevId);
  }
  HidManagerError DisplayState(uint32_t hidDevId, uint32_t state) override {
    return m_manager->DisplayState(hidDevId, state);
  }
  HidManagerError SetCommandMode(uint32_t hidDevId, uint32_t mode) override {
    return m_manager->SetCommandMode(hidDevId, mode);
  }
  HidManagerError GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* pInfo) override {
    return m_manager->GetDeviceInfo(index, pInfo);
  }
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* pInfo) override {
    return m_manager->GetDeviceInfoFromId(hidDevId, pInfo);
  }
  HidManagerError SetDirectMode(uint32_t hidDevId, uint32_t on) override {
    return m_manager->SetDirectMode(hidDevId, on);
  }
  HidManagerError GetDirectMode(uint32_t* pOn) override {
    return m_manager->GetDirectMode(pOn);
  }
  HidManagerError SetLedMode(uint32_t hidDevId, uint32_t ledCode) override {
    return m_manager->SetLedMode(hidDevId, ledCode);
  }
  HidManagerError GetProductString(uint32_t hidDevId, char* pszProductString, uint32_t bufferSize) override {
    return m_manager->GetProductString(hidDevId, pszProductString, bufferSize);
  }
  HidManagerError SetProductString(uint32_t hidDevId, const char* pszProductString) override {
    return m_manager->SetProductString(hidDevId, pszProductString);
  }
  HidManagerError GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier) override {
    return m_manager->GetFeatureIdentifier(hidDevId, pIdentifier);
  }
  HidManagerError SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier) override {
    return m_manager->SetFeatureIdentifier(hidDevId, identifier);
  }
  HidManagerError TransferSettings(uint32_t hidDevId, uint32_t transferCode, uint8_t* pBlock) override {
    return m_manager->TransferSettings(hidDevId, transferCode, pBlock);
  }
  HidManagerError SetCommandModeEx(uint32_t hidDevId, uint32_t mode, uint8_t* pBlock1, uint8_t* pBlock2) override {
    return m_manager->SetCommandModeEx(hidDevId, mode, pBlock1, pBlock2);
  }
  HidManagerError RemoveDevice(void* hDevice, uint32_t source) override {
    return m_manager->RemoveDevice(hDevice, source);
  }
  HidManagerError AddDevice(void* hDevice, uint32_t source) override {
    return m_manager->AddDevice(hDevice, source);
  }
  HidManagerError RegisterDevice(void* hDevice) override {
    return m_manager->RegisterDevice(hDevice);
  }
  HidManagerError AssignButtonToMessage(uint32_t hidDevId, uint32_t button, uint32_t message, uint32_t third) override {
    return m_manager->AssignButtonToMessage(hidDevId, button, message, third);
  }
  HidManagerError GetButtonMessage(uint32_t hidDevId, uint32_t button, uint32_t* pMessage, uint32_t* pAlternateMessage) override {
    return m_manager->GetButtonMessage(hidDevId, button, pMessage, pAlternateMessage);
  }
  HidManagerError SimulateButtonEvent(uint64_t wParam, uint64_t lParam) override {
    return m_manager->SimulateButtonEvent(wParam, lParam);
  }
  HidManagerError GetRegCommandMode(uint32_t devId, uint32_t* pMode) override {
    return m_manager->GetRegCommandMode(devId, pMode);
  }
  HidManagerError SetRegCommandMode(uint32_t devId, uint32_t mode) override {
    return m_manager->SetRegCommandMode(devId, mode);
  }
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t enable) override {
    return m_manager->EnableDeviceConnectedWithDeviceInfo(enable);
  }
  HidManagerError GetDeviceConnectedWithDeviceInfoEnabled(int32_t* pEnabled) override {
    return m_manager->GetDeviceConnectedWithDeviceInfoEnabled(pEnabled);
  }
  HidManagerError GetAllDeviceDescriptions(std::vector<_KVXUSB_DeviceDescription>& descriptions) override {
    return m_manager->GetAllDeviceDescriptions(descriptions);
  }
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices) override {
    return m_manager->GetAll3rdPartyDevices(devices);
  }

 private:
  const std::shared_ptr<CHidManagerBase> m_manager;
};
