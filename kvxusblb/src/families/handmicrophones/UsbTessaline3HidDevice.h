// The third-generation hand microphone: the second generation's reports and command channel,
// plus status, gap-status and motion reports, the device-side keyboard, browser and new-modes
// assignments and the firmware upgrade.
//
// One class serves several model families, chosen by the model number the device reports at
// initialisation (premium, touch, wireless, the 6001 line, 5000): the family sets the device
// type, and with the firmware version which features the device has (IsBrowserEventSupported
// and the other gates). A wireless-or-newer device follows its status reports; while its
// stored status says it is busy (docked, charging, ...), commands that change the device give
// ERR_DEVICE_BUSY.
//
// Threads: reports are handled on the reader thread; operations on the caller's thread under
// the device manager's lock. The firmware upgrade runs on the device's upgrade thread with a
// command channel of its own; it reports through a sink that CloseHidDevice cuts off before it
// stops and (boundedly) joins the thread, so no status of the upgrade follows a close.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "device/UpgradeMessageSink.h"
#include "families/handmicrophones/DeviceStatusDiff.h"
#include "families/handmicrophones/Tessaline3Models.h"
#include "families/handmicrophones/UsbTessaline2HidDevice.h"

// The second generation's buttons under the third generation's names and type (5 until the
// model's family is known); "3300" is the type name of a model without a name of its own.
constexpr FamilyDescriptor Tessaline3Descriptor() {
  FamilyDescriptor family =
      UsbTessaline2HidDevice::kFamily.Variant("UsbTessaline3HidDevice", "3300");
  family.deviceType = 5;
  return family;
}

class UsbTessaline3HidDevice : public UsbTessaline2HidDevice {
 public:
  static constexpr FamilyDescriptor kFamily = Tessaline3Descriptor();

  UsbTessaline3HidDevice();

  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError DisplayState(uint32_t state) override;                     // 12
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  HidManagerError GetTrkballQuality(uint32_t* pQuality) override;            // 30
  HidManagerError GetFirmwareHistory(uint8_t (*records)[8], uint32_t* pCount) override;  // 31
  HidManagerError AssignButtonToEvent(ConfigButtons button, ConfigEvents event) override;  // 40
  HidManagerError GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent) override;     // 41
  HidManagerError AssignButtonToKeyboardEvent(ConfigButtons button, uint16_t uMod,
                                              uint16_t uUsage,
                                              uint16_t internalEvent) override;  // 42
  HidManagerError GetButtonKeyboardEvent(ConfigButtons button, uint16_t* pMod, uint16_t* pUsage,
                                         uint32_t* pInternalEvent) override;   // 43
  HidManagerError SetKeyboardMode(uint32_t mode) override;                     // 44
  HidManagerError GetKeyboardMode(uint32_t* pMode) override;                   // 45
  HidManagerError SetTL2Mode(uint32_t mode) override;                          // 46
  HidManagerError GetTL2Mode(uint32_t* pMode) override;                        // 47
  HidManagerError AssignButtonToBrowserEvent(ConfigButtons button, uint16_t uMod, uint16_t uUsage,
                                             uint16_t internalEvent,
                                             uint32_t flag) override;          // 48
  HidManagerError GetButtonBrowserEvent(ConfigButtons button, uint16_t* pMod, uint16_t* pUsage,
                                        uint32_t* pInternalEvent, uint32_t* pFlag) override;  // 49
  HidManagerError ReservedOperation50() override;                              // 50
  HidManagerError ReservedOperation51() override;                              // 51
  HidManagerError ResetToFactoryDefaults() override;                           // 52
  HidManagerError AssignButtonToNewModesEvent(uint32_t mode, ConfigButtons button, uint16_t uMod,
                                              uint16_t uUsage, uint16_t internalEvent,
                                              uint32_t flag) override;         // 53
  HidManagerError GetButtonNewModesEvent(uint32_t mode, ConfigButtons button, uint16_t* pMod,
                                         uint16_t* pUsage, uint32_t* pInternalEvent,
                                         uint32_t* pFlag) override;            // 54
  HidManagerError GetLastButtonEvents(uint16_t* pFirst, uint16_t* pSecond) override;  // 57
  HidManagerError GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig) override;  // 60
  HidManagerError GetDeviceConfiguration(uint32_t* pFlags) override;                     // 61
  HidManagerError SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) override;   // 62
  HidManagerError SetDeviceConfiguration(uint32_t flags) override;                       // 63
  HidManagerError SetTrackballSensitivity(TrackballSensitivity sensitivity) override;    // 64
  HidManagerError GetDeviceStatus(_KVXUSB_DeviceStatus* pStatus) override;               // 65
  HidManagerError UpgradeFirmware(const uint8_t* pImage, uint32_t imageSize) override;   // 66
  BOOL HandleDeviceReport() override;                                                    // 81
  BOOL Initialize() override;                                                            // 85
  virtual bool IsBrowserEventSupported();      // 87
  virtual bool IsNewModesEventSupported();     // 88
  virtual bool IsKeyboardEventSupported();     // 89
  virtual bool IsTL2ModeSupported();           // 90
  virtual bool IsLastButtonEventsSupported();  // 91

  kvxusb::Tessaline3Family Family() const { return kvxusb::FamilyOfModel(m_wZMRNumber); }
  // Whether commands that change the device may run (a wireless-or-newer device that is busy
  // refuses them).
  bool IsReady() const;

 private:
  bool IsWirelessOrNewer() const {
    return kvxusb::IsAtLeast(Family(), kvxusb::Tessaline3Family::Wireless);
  }
  kvxusb::Tessaline3Features Features() const;
  // Buttons the device assigns nothing to: 18 on premium-or-newer models, else also 7 and 15.
  bool RefusesEventButton(uint32_t button) const;
  // The model's mapper, code page, record button and sequence switch.
  void ApplyTessaline3ModelSettings();
  void HandleStatusEvents(const uint8_t* report, size_t length);
  HidManagerError StartUpgrade(std::vector<uint8_t> bytes);

  mutable CriticalSection m_csStatus;
  kvxusb::DeviceStatusDiff m_status;  // guarded by m_csStatus
};
