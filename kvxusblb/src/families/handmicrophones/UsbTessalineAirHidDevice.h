// The wireless hand microphone: the second generation's buttons and mappers, with its own
// command channel (TLACmdInterface, 64-byte frames) on the HID path its reports arrive on. The
// inherited nine-byte channel stays closed.
//
// The device follows its status reports (kind 0x9D): the stored status fields 0, 1 and 2
// change with them and each change is reported; while the stored status says the device is
// not ready, commands that change its identity, buttons or configuration give 36.
//
// Firmware upgrades: the image goes out whole in 63-byte chunks, on the device's upgrade
// thread over a channel of its own; a second upgrade while one runs gives 35. The thread
// reports through a sink that the base class's close cuts off before it stops and (boundedly)
// joins the thread, so no status of the upgrade follows a close.
//
// Threads: reports are handled on the reader thread; the operations run on the caller's
// thread under the device manager's lock, every command under the machine-wide command mutex,
// which is never held while a device message is sent. The stored status is shared by both
// (guarded by its own lock).
#pragma once

#include <cstdint>

#include "CommonLib/CriticalSection.h"
#include "families/handmicrophones/TLACmdInterface.h"
#include "families/handmicrophones/TlaFrames.h"
#include "families/handmicrophones/UsbTessaline2HidDevice.h"

class UsbTessalineAirHidDevice : public UsbTessaline2HidDevice {
  static constexpr ButtonDefault kButtons[] = {
      {1, 6},   {2, 2},   {3, 20},  {4, 14},  {5, 12},  {6, 10},  {7, 8},   {8, 42},  {9, 0},
      {10, 0},  {11, 0},  {12, 44}, {13, 46}, {14, 48}, {15, 50}, {16, 18}, {17, 0}};
  static constexpr uint32_t kDeviceType = 4;

 public:
  // "3000" is also the type name of a model without a name of its own.
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("UsbTessalineAirHidDevice", "3000", kDeviceType, 1, 17, kButtons);

  UsbTessalineAirHidDevice();
  // Tests take the command mutex under a name of their own.
  explicit UsbTessalineAirHidDevice(const TLACmdInterface::MutexSettings& mutex);

  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                     // 11
  HidManagerError DisplayState(uint32_t state) override;                     // 12
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;                  // 28
  HidManagerError SetZMRNumber(uint16_t number) override;                    // 29
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;     // 32
  // The first 8 characters; on success also the stored serial.
  HidManagerError SetSerialNumber(const char* serial) override;              // 33
  // The value as the test text's one character (0: no text, 22; over 255: 22).
  HidManagerError SetTest(uint32_t value) override;                          // 34
  HidManagerError SetLED(uint32_t led, uint32_t kind, uint32_t state) override;  // 39
  HidManagerError AssignButtonToEvent(ConfigButtons button, ConfigEvents event) override;  // 40
  HidManagerError GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent) override;     // 41
  HidManagerError SetBarcodeTriggerButton(ConfigButtons button, int32_t on) override;   // 58
  HidManagerError GetBarcodeTriggerButton(ConfigButtons button, int32_t* pOn) override;  // 59
  HidManagerError GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig) override;  // 60
  HidManagerError GetDeviceConfiguration(uint32_t* pFlags) override;         // 61
  HidManagerError SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) override;  // 62
  HidManagerError SetDeviceConfiguration(uint32_t flags) override;           // 63
  HidManagerError SetTrackballSensitivity(TrackballSensitivity sensitivity) override;  // 64
  HidManagerError GetDeviceStatus(_KVXUSB_DeviceStatus* pStatus) override;   // 65
  HidManagerError UpgradeFirmware(const uint8_t* pImage, uint32_t imageSize) override;  // 66
  HidManagerError GetTrackballSensitivity(TrackballSensitivity* pSensitivity) override;  // 67
  BOOL HandleDeviceReport() override;                                        // 81
  // Identifies the device over the TLA channel; 1 on success, 0 when the channel can't be
  // opened or the status read fails.
  BOOL Initialize() override;                                                // 85
  // As the second generation's, logging the count of new presses.
  BOOL HandleButtonEvents(const kvxusb::ButtonBytes& bytes) override;        // 86

  kvxusb::tla::DeviceStatus StoredStatus() const;
  // The serial read at arrival or last set: at most 8 characters.
  const char* StoredSerialNumber() const { return m_szSerialNumber; }

 private:
  bool IsReady() const;
  void HandleStatusEvents(const uint8_t* report, size_t length);
  HidManagerError StartUpgrade(std::vector<uint8_t> image);

  TLACmdInterface m_tla;
  mutable CriticalSection m_csStatus;
  kvxusb::tla::DeviceStatus m_status{0, 0, 1};
};
