// The device manager's creator of recorders seen as disks.
#include "drives/CorvaneDiskDevice.h"
#include "kvxusblb/HidManager.h"
#include "manager/DeviceNotificationHandler.h"
#include "manager/DeviceSupportManager.h"
#include "manager/UsbHidDeviceList.h"

CHidManager::DiskDeviceCreator CHidManager::DefaultDiskDeviceCreator() {
  return CorvaneDiskDevice::MakeCreator();
}
