// UsbFsw2320HidDevice: the foot switch model 2320.
#include "families/footswitches/UsbFsw2320HidDevice.h"

UsbFsw2320HidDevice::UsbFsw2320HidDevice() {
  static const ButtonDefault kDefaults[] = {{1, 14, 12, 1}, {2, 12, 4, 2}, {3, 4, 14, 3}};
  SetButtonDefaults(kDefaults);
}

const char* UsbFsw2320HidDevice::GetDeviceTypeName() { return "2320"; }
