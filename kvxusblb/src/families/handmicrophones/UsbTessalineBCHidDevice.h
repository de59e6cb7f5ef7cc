// The barcode model of the first-generation hand microphone; it differs only in its name.
#pragma once

#include "families/handmicrophones/UsbTessalineHidDevice.h"

class UsbTessalineBCHidDevice : public UsbTessalineHidDevice {
 public:
  const char* GetDeviceTypeName() override;  // "6284"
};
