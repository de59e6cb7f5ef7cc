// The barcode model of the first-generation hand microphone; it differs only in its name.
#pragma once

#include "families/handmicrophones/UsbTessalineHidDevice.h"

class UsbTessalineBCHidDevice : public UsbTessalineHidDevice {
  static constexpr USHORT kModels[] = {6275};

 public:
  static constexpr FamilyDescriptor kFamily =
      UsbTessalineHidDevice::kFamily.Variant("UsbTessalineBCHidDevice", "6284", kModels);

  const char* GetDeviceTypeName() override;  // "6284"
};
