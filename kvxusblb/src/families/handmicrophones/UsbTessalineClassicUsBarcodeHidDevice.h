// The barcode model of the US Classic hand microphone; it differs only in its name.
#pragma once

#include "families/handmicrophones/UsbTessalineClassicUsHidDevice.h"

class UsbTessalineClassicUsBarcodeHidDevice : public UsbTessalineClassicUsHidDevice {
  static constexpr USHORT kModels[] = {6295};

 public:
  static constexpr FamilyDescriptor kFamily = UsbTessalineClassicUsHidDevice::kFamily.Variant(
      "UsbTessalineClassicUsBarcodeHidDevice", "6294_52", kModels);

  const char* GetDeviceTypeName() override;  // "6294_52"
};
