// UsbTessalineClassicIntBarcodeHidDevice: the barcode model of the Classic hand microphone.
#include "families/handmicrophones/UsbTessalineClassicIntBarcodeHidDevice.h"

const char* UsbTessalineClassicIntBarcodeHidDevice::GetDeviceTypeName() {
  return kFamily.typeName;
}
