// The DVI foot switch: the VEC foot switch under its own name.
#pragma once

#include "families/footswitches/UsbVecFootSwitchHidDevice.h"

class UsbDVIFootSwitchHidDevice : public UsbVecFootSwitchHidDevice {
  static constexpr USHORT kModels[] = {254};

 public:
  static constexpr FamilyDescriptor kFamily =
      UsbVecFootSwitchHidDevice::kFamily.Variant("UsbDVIFootSwitchHidDevice", "DVI_USB", kModels);

  const char* GetDeviceTypeName() override;  // "DVI_USB"
};
