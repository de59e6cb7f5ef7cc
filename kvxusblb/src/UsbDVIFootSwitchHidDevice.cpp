// UsbDVIFootSwitchHidDevice: the DVI foot switch.
#include "kvxusblb/UsbDVIFootSwitchHidDevice.h"

const char* UsbDVIFootSwitchHidDevice::GetDeviceTypeName() { return "DVI_USB"; }
