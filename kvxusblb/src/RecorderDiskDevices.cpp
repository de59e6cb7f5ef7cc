// The device manager's creator of recorders seen as disks.
#include "kvxusblb/CorvaneDiskDevice.h"
#include "kvxusblb/HidManager.h"

CHidManager::DiskDeviceCreator CHidManager::DefaultDiskDeviceCreator() {
  return CorvaneDiskDevice::MakeCreator();
}
