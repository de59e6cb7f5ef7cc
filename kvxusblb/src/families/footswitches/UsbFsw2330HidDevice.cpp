// UsbFsw2330HidDevice: the foot switch model 2330.
#include "families/footswitches/UsbFsw2330HidDevice.h"

UsbFsw2330HidDevice::UsbFsw2330HidDevice() {
  static const ButtonDefault kDefaults[] = {
      {1, 12, 12, 2}, {2, 4, 4, 3}, {3, 14, 14, 1}, {4, 10, 10, 4}};
  SetButtonDefaults(kDefaults);
}

const char* UsbFsw2330HidDevice::GetDeviceTypeName() { return "2330"; }
