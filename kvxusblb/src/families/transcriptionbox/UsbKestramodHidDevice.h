// The transcription control box: three buttons with a primary and an alternate table
// (SetGQTConfiguration's bit 0 chooses), framed by 3 before the first press and 2 after the
// last release.
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbKestramodHidDevice : public UsbHidDevice {
  static constexpr ButtonDefault kButtons[] = {{1, 12, 12}, {2, 4, 4}, {3, 14, 14}};
  static constexpr USHORT kModels[] = {6220};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbKestramodHidDevice", "6220", kDeviceTypeFootSwitch, 1, 3, kButtons, kModels);

  UsbKestramodHidDevice();
  ~UsbKestramodHidDevice() override = default;

  const char* GetDeviceTypeName() override;  // 10
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;  // 14
  BOOL SaveDeviceData(HKEY key) override;                           // 21
  BOOL LoadDeviceData(HKEY key) override;                           // 22
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75

 protected:
  // The pressed state of the last mapped change.
  uint32_t m_dwHeld = 0;
};
