// UsbTessalineClassicUsBarcodeHidDevice: the barcode model of the US Classic hand microphone.
#include "kvxusblb/UsbTessalineClassicUsBarcodeHidDevice.h"

const char* UsbTessalineClassicUsBarcodeHidDevice::GetDeviceTypeName() { return "6294_52"; }
