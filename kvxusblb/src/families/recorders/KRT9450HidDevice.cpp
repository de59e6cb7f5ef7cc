// KRT9450HidDevice: the recorder model 9450.
#include "families/recorders/KRT9450HidDevice.h"

const char* KRT9450HidDevice::GetDeviceTypeName() { return kFamily.typeName; }

uint32_t KRT9450HidDevice::MapCommandModeToDeviceCommand(uint32_t mode, uint32_t* pReadStatus) {
  return MapRecorderCommand(mode, pReadStatus, true);
}
