// The barcode model of the Classic hand microphone; it differs only in its name.
#pragma once

#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"

class UsbTessalineClassicIntBarcodeHidDevice : public UsbTessalineClassicHidDevice {
 public:
  const char* GetDeviceTypeName() override;  // "6294"
};
