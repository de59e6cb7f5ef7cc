// The barcode model of the Classic hand microphone; it differs only in its name.
#pragma once

#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"

class UsbTessalineClassicIntBarcodeHidDevice : public UsbTessalineClassicHidDevice {
  static constexpr USHORT kModels[] = {6294};

 public:
  static constexpr FamilyDescriptor kFamily = UsbTessalineClassicHidDevice::kFamily.Variant(
      "UsbTessalineClassicIntBarcodeHidDevice", "6294", kModels);

  const char* GetDeviceTypeName() override;  // "6294"
};
