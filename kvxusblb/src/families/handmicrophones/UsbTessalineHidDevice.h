// The first-generation hand microphone: buttons 2..8 mapped one to one to messages, LEDs and
// the command mode in the single output value of its output report.
//
// Later microphone generations derive from it and keep its output-value table.
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbTessalineHidDevice : public UsbHidDevice {
  static constexpr ButtonDefault kButtons[] = {{1, 1},  {2, 14}, {3, 8},  {4, 10},
                                               {5, 20}, {6, 6},  {7, 18}, {8, 12}};
  static constexpr USHORT kModels[] = {9490};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbTessalineHidDevice", "6274", kDeviceTypeMicrophone, 2, 8, kButtons, kModels);

  UsbTessalineHidDevice();
  ~UsbTessalineHidDevice() override = default;

  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                     // 11
  // 200: bottom button right, 201: bottom button left (written); 202/203 accepted, no change.
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;           // 14
  BOOL SaveDeviceData(HKEY key) override;                                    // 21
  BOOL LoadDeviceData(HKEY key) override;                                    // 22
  // The flags-word configuration does not exist on this device: 0, nothing done.
  using UsbHidDevice::GetDeviceConfiguration;
  using UsbHidDevice::SetDeviceConfiguration;
  HidManagerError GetDeviceConfiguration(uint32_t* pFlags) override;         // 61
  HidManagerError SetDeviceConfiguration(uint32_t flags) override;           // 63
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75

  // The output value of the microphones' LED modes (127: all off).
  static ULONG MicrophoneLedOutputValue(uint32_t ledMode);
};
