// The barcode model of the second-generation hand microphone; it differs only in its type
// names (its barcodes arrive as the base's barcode reports).
#pragma once

#include "families/handmicrophones/UsbTessaline2HidDevice.h"

class UsbTessaline2BarcodeHidDevice : public UsbTessaline2HidDevice {
 public:
  // "5282" is the type name of a model without a name of its own.
  static constexpr FamilyDescriptor kFamily =
      UsbTessaline2HidDevice::kFamily.Variant("UsbTessaline2BarcodeHidDevice", "5282");

  const char* GetDeviceTypeName() override;  // 10
};
