// UsbFsw2330HidDevice: the foot switch model 2330.
#include "families/footswitches/UsbFsw2330HidDevice.h"

const char* UsbFsw2330HidDevice::GetDeviceTypeName() { return kFamily.typeName; }
