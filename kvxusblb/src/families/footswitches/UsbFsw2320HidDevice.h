// The foot switch model 2320: three pedals in their natural order.
#pragma once

#include "families/footswitches/UsbFootSwitchHidDevice.h"

class UsbFsw2320HidDevice : public UsbFootSwitchHidDevice {
  static constexpr ButtonDefault kButtons[] = {{1, 14, 12, 1}, {2, 12, 4, 2}, {3, 4, 14, 3}};
  static constexpr USHORT kModels[] = {2320};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbFsw2320HidDevice", "2320", kDeviceTypeFootSwitch, 1, 3, kButtons, kModels);

  UsbFsw2320HidDevice() : UsbFootSwitchHidDevice(kFamily) {}
  const char* GetDeviceTypeName() override;  // "2320"
};
