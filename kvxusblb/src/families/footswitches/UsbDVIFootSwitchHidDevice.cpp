// UsbDVIFootSwitchHidDevice: the DVI foot switch.
#include "families/footswitches/UsbDVIFootSwitchHidDevice.h"

const char* UsbDVIFootSwitchHidDevice::GetDeviceTypeName() { return kFamily.typeName; }
