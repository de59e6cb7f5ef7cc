// UsbFsw2320HidDevice: the foot switch model 2320.
#include "families/footswitches/UsbFsw2320HidDevice.h"

const char* UsbFsw2320HidDevice::GetDeviceTypeName() { return kFamily.typeName; }
