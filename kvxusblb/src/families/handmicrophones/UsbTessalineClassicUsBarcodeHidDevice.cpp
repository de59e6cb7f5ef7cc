// UsbTessalineClassicUsBarcodeHidDevice: the barcode model of the US Classic hand microphone.
#include "families/handmicrophones/UsbTessalineClassicUsBarcodeHidDevice.h"

const char* UsbTessalineClassicUsBarcodeHidDevice::GetDeviceTypeName() {
  return kFamily.typeName;
}
