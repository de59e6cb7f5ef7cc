// GoogleMock double of the HID-manager interface for the tests of the libraries that drive a
// CHidManagerBase (remote client, plug-in). Header-only; include it from test code only.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

class MockHidManager : public CHidManagerBase {
 public:
  MOCK_METHOD(HidManagerError, Open,
              (uint32_t, uint64_t, void*, int32_t, uint64_t, OrvelloSupport, QuenmarkSupport,
               Dolvane4Support),
              (override));
  MOCK_METHOD(HidManagerError, Close, (uint32_t), (override));
  MOCK_METHOD(HidManagerError, Activate, (uint32_t, uint64_t), (override));
  MOCK_METHOD(HidManagerError, Deactivate, (uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetZMRNumber, (uint32_t, uint16_t*), (override));
  MOCK_METHOD(HidManagerError, SetZMRNumber, (uint32_t, uint16_t), (override));
  MOCK_METHOD(HidManagerError, GetSerialNumber, (uint32_t, char*, uint32_t), (override));
  MOCK_METHOD(HidManagerError, SetSerialNumber, (uint32_t, const char*), (override));
  MOCK_METHOD(HidManagerError, SetLED, (uint32_t, uint32_t, uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, AssignButtonToEvent,
              (uint32_t, ConfigButtons, ConfigEvents),
              (override));
  MOCK_METHOD(HidManagerError, GetButtonEvent,
              (uint32_t, ConfigButtons, ConfigEvents*),
              (override));
  MOCK_METHOD(HidManagerError, AssignButtonToKeyboardEvent,
              (uint32_t, ConfigButtons, uint16_t, uint16_t, uint16_t),
              (override));
  MOCK_METHOD(HidManagerError, GetButtonKeyboardEvent,
              (uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*),
              (override));
  MOCK_METHOD(HidManagerError, AssignButtonToBrowserEvent,
              (uint32_t, ConfigButtons, uint16_t, uint16_t, uint16_t, uint32_t),
              (override));
  MOCK_METHOD(HidManagerError, GetButtonBrowserEvent,
              (uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*, uint32_t*),
              (override));
  MOCK_METHOD(HidManagerError, SetEventMode, (uint32_t, EventMode), (override));
  MOCK_METHOD(HidManagerError, GetEventMode, (uint32_t, EventMode*), (override));
  MOCK_METHOD(HidManagerError, ResetToFactoryDefaults, (uint32_t), (override));
  MOCK_METHOD(HidManagerError, AssignButtonToWindowsSREvent,
              (uint32_t, ConfigButtons, uint16_t, uint16_t, uint16_t, uint32_t),
              (override));
  MOCK_METHOD(HidManagerError, GetButtonWindowsSREvent,
              (uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*, uint32_t*),
              (override));
  MOCK_METHOD(HidManagerError, AssignButtonToDragonForMacEvent,
              (uint32_t, ConfigButtons, uint16_t, uint16_t, uint16_t, uint32_t),
              (override));
  MOCK_METHOD(HidManagerError, GetButtonDragonForMacEvent,
              (uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*, uint32_t*),
              (override));
  MOCK_METHOD(HidManagerError, AssignButtonToDragonForWindowsEvent,
              (uint32_t, ConfigButtons, uint16_t, uint16_t, uint16_t, uint32_t),
              (override));
  MOCK_METHOD(HidManagerError, GetButtonDragonForWindowsEvent,
              (uint32_t, ConfigButtons, uint16_t*, uint16_t*, uint32_t*, uint32_t*),
              (override));
  MOCK_METHOD(HidManagerError, SetGQTConfiguration, (uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetGQTConfiguration, (uint32_t*), (override));
  MOCK_METHOD(HidManagerError, SetTL2Mode, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetTL2Mode, (uint32_t, uint32_t*), (override));
  MOCK_METHOD(HidManagerError, SetKeyboardMode, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetKeyboardMode, (uint32_t, uint32_t*), (override));
  MOCK_METHOD(HidManagerError, GetLastButtonEvents, (uint32_t, uint16_t*, uint16_t*), (override));
  MOCK_METHOD(HidManagerError, SetBarcodeTriggerButton,
              (uint32_t, ConfigButtons, int32_t),
              (override));
  MOCK_METHOD(HidManagerError, GetBarcodeTriggerButton,
              (uint32_t, ConfigButtons, int32_t*),
              (override));
  MOCK_METHOD(HidManagerError, SetDeviceConfiguration,
              (uint32_t, _KVXUSB_DeviceConfiguration),
              (override));
  MOCK_METHOD(HidManagerError, SetDeviceConfiguration, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetDeviceConfiguration,
              (uint32_t, _KVXUSB_DeviceConfiguration*),
              (override));
  MOCK_METHOD(HidManagerError, GetDeviceConfiguration, (uint32_t, uint32_t*), (override));
  MOCK_METHOD(HidManagerError, GetDeviceStatus, (uint32_t, _KVXUSB_DeviceStatus*), (override));
  MOCK_METHOD(HidManagerError, UpgradeFirmware, (uint32_t, const uint8_t*, uint32_t), (override));
  MOCK_METHOD(HidManagerError, SetTrackballSensitivity,
              (uint32_t, TrackballSensitivity),
              (override));
  MOCK_METHOD(HidManagerError, GetTrackballSensitivity,
              (uint32_t, TrackballSensitivity*),
              (override));
  MOCK_METHOD(HidManagerError, WriteCodepage, (uint32_t, uint16_t, uint16_t, uint8_t), (override));
  MOCK_METHOD(HidManagerError, ReadCodepage,
              (uint32_t, uint16_t*, uint16_t*, uint8_t*),
              (override));
  MOCK_METHOD(uint32_t, GetNumHidDevices, (uint32_t), (override));
  MOCK_METHOD(HidManagerError, DisplayState, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, SetCommandMode, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetDeviceInfo, (uint32_t, _KVXUSB_DeviceInfo*), (override));
  MOCK_METHOD(HidManagerError, GetDeviceInfoFromId, (uint32_t, _KVXUSB_DeviceInfo*), (override));
  MOCK_METHOD(HidManagerError, SetDirectMode, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetDirectMode, (uint32_t*), (override));
  MOCK_METHOD(HidManagerError, SetLedMode, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, GetProductString, (uint32_t, char*, uint32_t), (override));
  MOCK_METHOD(HidManagerError, SetProductString, (uint32_t, const char*), (override));
  MOCK_METHOD(HidManagerError, GetFeatureIdentifier, (uint32_t, uint16_t*), (override));
  MOCK_METHOD(HidManagerError, SetFeatureIdentifier, (uint32_t, uint16_t), (override));
  MOCK_METHOD(HidManagerError, TransferSettings, (uint32_t, uint32_t, uint8_t*), (override));
  MOCK_METHOD(HidManagerError, SetCommandModeEx,
              (uint32_t, uint32_t, uint8_t*, uint8_t*),
              (override));
  MOCK_METHOD(HidManagerError, RemoveDevice, (void*, uint32_t), (override));
  MOCK_METHOD(HidManagerError, AddDevice, (void*, uint32_t), (override));
  MOCK_METHOD(HidManagerError, RegisterDevice, (void*), (override));
  MOCK_METHOD(HidManagerError, AssignButtonToMessage,
              (uint32_t, uint32_t, uint32_t, uint32_t),
              (override));
  MOCK_METHOD(HidManagerError, GetButtonMessage,
              (uint32_t, uint32_t, uint32_t*, uint32_t*),
              (override));
  MOCK_METHOD(HidManagerError, SimulateButtonEvent, (uint64_t, uint64_t), (override));
  MOCK_METHOD(HidManagerError, GetRegCommandMode, (uint32_t, uint32_t*), (override));
  MOCK_METHOD(HidManagerError, SetRegCommandMode, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HidManagerError, EnableDeviceConnectedWithDeviceInfo, (int32_t), (override));
  MOCK_METHOD(HidManagerError, GetDeviceConnectedWithDeviceInfoEnabled, (int32_t*), (override));
  MOCK_METHOD(HidManagerError, GetAllDeviceDescriptions,
              (std::vector<_KVXUSB_DeviceDescription>&),
              (override));
  MOCK_METHOD(HidManagerError, GetAll3rdPartyDevices,
              (std::vector<KVXUSB_3rdPartyDevice>&),
              (override));
};
