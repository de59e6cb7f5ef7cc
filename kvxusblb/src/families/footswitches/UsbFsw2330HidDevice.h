// The foot switch model 2330: the three pedals of the 6220 and a fourth button.
#pragma once

#include "families/footswitches/UsbFootSwitchHidDevice.h"

class UsbFsw2330HidDevice : public UsbFootSwitchHidDevice {
 public:
  UsbFsw2330HidDevice();
  const char* GetDeviceTypeName() override;  // "2330"
};
