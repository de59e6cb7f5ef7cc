// The DVI foot switch: the VEC foot switch under its own name.
#pragma once

#include "families/footswitches/UsbVecFootSwitchHidDevice.h"

class UsbDVIFootSwitchHidDevice : public UsbVecFootSwitchHidDevice {
 public:
  const char* GetDeviceTypeName() override;  // "DVI_USB"
};
