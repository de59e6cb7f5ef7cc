// KRT9450_52HidDevice: the US recorder model 9451.
#include "families/recorders/KRT9450_52HidDevice.h"

const char* KRT9450_52HidDevice::GetDeviceTypeName() { return kFamily.typeName; }

uint32_t KRT9450_52HidDevice::MapCommandModeToDeviceCommand(uint32_t mode,
                                                             uint32_t* pReadStatus) {
  return MapRecorderCommand(mode, pReadStatus, true);
}
