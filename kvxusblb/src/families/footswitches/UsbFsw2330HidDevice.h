// The foot switch model 2330: the three pedals of the 6220 and a fourth button.
#pragma once

#include "families/footswitches/UsbFootSwitchHidDevice.h"

class UsbFsw2330HidDevice : public UsbFootSwitchHidDevice {
  static constexpr ButtonDefault kButtons[] = {
      {1, 12, 12, 2}, {2, 4, 4, 3}, {3, 14, 14, 1}, {4, 10, 10, 4}};
  static constexpr USHORT kModels[] = {2330};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbFsw2330HidDevice", "2330", kDeviceTypeFootSwitch, 1, 4, kButtons, kModels);

  UsbFsw2330HidDevice() : UsbFootSwitchHidDevice(kFamily) {}
  const char* GetDeviceTypeName() override;  // "2330"
};
