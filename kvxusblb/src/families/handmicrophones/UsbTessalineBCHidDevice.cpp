// UsbTessalineBCHidDevice: the barcode model of the first-generation hand microphone.
#include "families/handmicrophones/UsbTessalineBCHidDevice.h"

const char* UsbTessalineBCHidDevice::GetDeviceTypeName() { return kFamily.typeName; }
