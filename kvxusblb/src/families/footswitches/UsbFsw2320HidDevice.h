// The foot switch model 2320: three pedals in their natural order.
#pragma once

#include "families/footswitches/UsbFootSwitchHidDevice.h"

class UsbFsw2320HidDevice : public UsbFootSwitchHidDevice {
 public:
  UsbFsw2320HidDevice();
  const char* GetDeviceTypeName() override;  // "2320"
};
