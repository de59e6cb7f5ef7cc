// UsbTessalineClassicIntBarcodeHidDevice: the barcode model of the Classic hand microphone.
#include "kvxusblb/UsbTessalineClassicIntBarcodeHidDevice.h"

const char* UsbTessalineClassicIntBarcodeHidDevice::GetDeviceTypeName() { return "6294"; }
