// The desk microphone: identity, four configuration values, factory defaults, a raw test
// transfer and microphone-status events over its own command channel (QuenmarkCmdInterface) on
// the HID path its reports arrive on. It has no buttons, LEDs, modes or registry settings: those
// operations succeed without doing anything.
//
// The device is identified on the first open after arrival or a close; a failed identification
// fails the open and is tried again on the next one.
//
// Firmware upgrades: the image is checked (kind 16, at least one whole 60-byte chunk), refused
// while an upgrade runs and offered to the device; the chunk plan is built. The thread that
// sends it is not part of this build yet: an image that passes every check gives 12.
//
// Threads: status reports are handled on the reader thread; the operations run on the caller's
// thread under the device manager's lock, every command under the machine-wide command mutex,
// which is never held while a device message is sent.
#pragma once

#include <cstdint>
#include <memory>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "families/deskmicrophones/QuenmarkCmdInterface.h"
#include "device/UpgradeMessageSink.h"
#include "families/deskmicrophones/QuenmarkUpgradePlan.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbQuenmarkDUOUSBHidDevice : public UsbHidDevice {
 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbQuenmarkDUOUSBHidDevice", "PTL1000", kDeviceTypeDeskMicrophone, 0, 0, {});
  static constexpr uint16_t kNamedModel = 1010;
  static constexpr const char* kNamedModelTypeName = "PTL1010";

  UsbQuenmarkDUOUSBHidDevice();
  explicit UsbQuenmarkDUOUSBHidDevice(const QuenmarkCmdInterface::Settings& channel);
  ~UsbQuenmarkDUOUSBHidDevice() override = default;

  BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) override;  // 1
  BOOL CloseHidDevice() override;                                                   // 3
  const char* GetDeviceTypeName() override;                                         // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                            // 11
  HidManagerError DisplayState(uint32_t state) override;                            // 12
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;         // 13
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;                   // 14
  HidManagerError GetButtonMessage(uint32_t button, uint32_t* pMessage,
                                   uint32_t* pAlternate) override;                  // 15
  BOOL SaveConfiguration() override;                                                // 19
  BOOL LoadConfiguration() override;                                                // 20
  BOOL SaveDeviceData(HKEY key) override;                                           // 21
  BOOL LoadDeviceData(HKEY key) override;                                           // 22
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;                         // 28
  HidManagerError SetZMRNumber(uint16_t number) override;                           // 29
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;            // 32
  // At most 8 characters; a longer text gives 22 without device access.
  HidManagerError SetSerialNumber(const char* serial) override;                     // 33
  HidManagerError GetProductString(char* buffer, uint32_t size) override;           // 35
  HidManagerError SetProductString(const char* text) override;                      // 36
  HidManagerError GetFeatureIdentifier(uint16_t* pIdentifier) override;             // 37
  HidManagerError SetFeatureIdentifier(uint16_t identifier) override;               // 38
  HidManagerError SetLED(uint32_t led, uint32_t offset, uint32_t state) override;   // 39
  HidManagerError AssignButtonToEvent(ConfigButtons button, ConfigEvents event) override;  // 40
  HidManagerError GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent) override;     // 41
  HidManagerError AssignButtonToKeyboardEvent(ConfigButtons button, uint16_t uMod,
                                              uint16_t uUsage,
                                              uint16_t internalEvent) override;     // 42
  HidManagerError GetButtonKeyboardEvent(ConfigButtons button, uint16_t* pMod, uint16_t* pUsage,
                                         uint32_t* pInternalEvent) override;        // 43
  HidManagerError SetKeyboardMode(uint32_t mode) override;                          // 44
  HidManagerError GetKeyboardMode(uint32_t* pMode) override;                        // 45
  HidManagerError SetTL2Mode(uint32_t mode) override;                               // 46
  HidManagerError GetTL2Mode(uint32_t* pMode) override;                             // 47
  HidManagerError AssignButtonToBrowserEvent(ConfigButtons button, uint16_t uMod,
                                             uint16_t uUsage, uint16_t internalEvent,
                                             uint32_t flag) override;               // 48
  HidManagerError GetButtonBrowserEvent(ConfigButtons button, uint16_t* pMod, uint16_t* pUsage,
                                        uint32_t* pInternalEvent,
                                        uint32_t* pFlag) override;                  // 49
  HidManagerError ReservedOperation50() override;                                   // 50
  HidManagerError ReservedOperation51() override;                                   // 51
  HidManagerError ResetToFactoryDefaults() override;                                // 52
  HidManagerError AssignButtonToNewModesEvent(uint32_t mode, ConfigButtons button, uint16_t uMod,
                                              uint16_t uUsage, uint16_t internalEvent,
                                              uint32_t flag) override;              // 53
  HidManagerError GetButtonNewModesEvent(uint32_t mode, ConfigButtons button, uint16_t* pMod,
                                         uint16_t* pUsage, uint32_t* pInternalEvent,
                                         uint32_t* pFlag) override;                 // 54
  HidManagerError GetLastButtonEvents(uint16_t* pFirst, uint16_t* pSecond) override;  // 57
  HidManagerError SetBarcodeTriggerButton(ConfigButtons button, int32_t on) override;  // 58
  HidManagerError GetBarcodeTriggerButton(ConfigButtons button, int32_t* pOn) override;  // 59
  // The first four u32 fields of the record, from the device's four values.
  HidManagerError GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig) override;  // 60
  HidManagerError GetDeviceConfiguration(uint32_t* pFlags) override;                // 61
  HidManagerError SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) override;  // 62
  HidManagerError SetDeviceConfiguration(uint32_t flags) override;                  // 63
  HidManagerError SetTrackballSensitivity(TrackballSensitivity sensitivity) override;  // 64
  HidManagerError GetDeviceStatus(_KVXUSB_DeviceStatus* pStatus) override;          // 65
  HidManagerError UpgradeFirmware(const uint8_t* pImage, uint32_t imageSize) override;  // 66
  HidManagerError GetTrackballSensitivity(TrackballSensitivity* pSensitivity) override;  // 67
  HidManagerError WriteCodepage(uint16_t first, uint16_t second, uint8_t third) override;  // 68
  HidManagerError ReadCodepage(uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird) override;                           // 69
  // The block's 64 bytes go to the device as they are; its answer comes back in them.
  HidManagerError TransferSettings(uint32_t code, uint8_t* pBlock) override;        // 71
  HidManagerError SetCommandModeEx(uint32_t mode, uint8_t* pBlock1,
                                   uint8_t* pBlock2) override;                      // 72
  BOOL HandleDeviceReport() override;                                               // 81
  // Identifies the device over the command channel; 1 on success.
  virtual BOOL Initialize();                                                        // 85
  // Sends the microphone status of a status event (KVXUSB_STATUS_MICROPHONE).
  virtual BOOL HandleStatusEvents(uint8_t microphoneStatus);                        // 86

 private:
  // Starts the upgrade thread over the accepted image's chunks, on a channel of its own.
  HidManagerError StartUpgrade(std::shared_ptr<const kvxusb::quenmark::QuenmarkUpgradePlan> plan);

  QuenmarkCmdInterface m_hidCommandInterface;
  uint16_t m_wZMRNumber = 0;
  char m_szSerialNumber[9] = {};
  bool m_needsInitialize = true;
};
