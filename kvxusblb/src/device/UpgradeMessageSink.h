// Where a device's upgrade thread sends its statuses: the device's messages, until the device
// is closed. Close takes the device list's delivery lock, the same lock every delivery holds,
// so once it returns no status of the upgrade reaches the callback, and the thread, which may
// outlive the device, never touches the device again.
//
// Lock order: as any delivery (manager lock, then the delivery lock); the lock is re-entrant,
// so a close from inside the callback does not block.
#pragma once

#include <memory>

#include "CommonLib/CriticalSection.h"
#include "device/firmware/FirmwareUpgradeJob.h"
#include "kvxusblb/UsbHidDevice.h"

class UpgradeMessageSink : public kvxusb::UpgradeStatusSink {
 public:
  // deliveryLock: the device's list lock; null (a device not started) gives a lock of its own.
  UpgradeMessageSink(UsbHidDevice& device, std::shared_ptr<CriticalSection> deliveryLock);

  // KVXUSB_MSG_STATUS with the status and dwParam2 = value, unless closed.
  void Report(uint32_t status, uint32_t value) override;
  void Close();

 private:
  std::shared_ptr<CriticalSection> m_lock;
  UsbHidDevice* m_device;  // guarded by m_lock; null once closed
};
