// The barcode model of the US Classic hand microphone; it differs only in its name.
#pragma once

#include "families/handmicrophones/UsbTessalineClassicUsHidDevice.h"

class UsbTessalineClassicUsBarcodeHidDevice : public UsbTessalineClassicUsHidDevice {
 public:
  const char* GetDeviceTypeName() override;  // "6294_52"
};
