// UsbDolvane4HidDevice: the other line's microphone on the third generation's protocol.
#include "families/handmicrophones/UsbDolvane4HidDevice.h"

namespace {

constexpr uint16_t kModel = 100;

}  // namespace

UsbDolvane4HidDevice::UsbDolvane4HidDevice() { ApplyFamilyDescriptor(kFamily); }

const char* UsbDolvane4HidDevice::GetDeviceTypeName() { return kFamily.typeName; }

HidManagerError UsbDolvane4HidDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber != nullptr) *pNumber = kModel;
  return ERR_NONE;
}

HidManagerError UsbDolvane4HidDevice::SetZMRNumber(uint16_t) { return ERR_NOT_SUPPORTED; }

HidManagerError UsbDolvane4HidDevice::SetTL2Mode(uint32_t) { return ERR_NONE; }

HidManagerError UsbDolvane4HidDevice::GetTL2Mode(uint32_t* pMode) {
  if (pMode != nullptr) *pMode = 0;
  return ERR_NONE;
}

BOOL UsbDolvane4HidDevice::Initialize() {
  const BOOL initialized = UsbTessaline3HidDevice::Initialize();
  m_dwDeviceType = kFamily.deviceType;
  return initialized;
}
