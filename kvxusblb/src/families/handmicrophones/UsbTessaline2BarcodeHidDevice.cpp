// UsbTessaline2BarcodeHidDevice: the barcode model of the second-generation hand microphone.
#include "families/handmicrophones/UsbTessaline2BarcodeHidDevice.h"

namespace {

struct ModelName {
  uint16_t model;
  const char* name;
};
constexpr ModelName kModelNames[] = {{5280, "5280"}, {5282, "5282"}, {5284, "5284"}};

}  // namespace

const char* UsbTessaline2BarcodeHidDevice::GetDeviceTypeName() {
  for (const ModelName& entry : kModelNames) {
    if (entry.model == m_wZMRNumber) return entry.name;
  }
  return kFamily.typeName;
}
