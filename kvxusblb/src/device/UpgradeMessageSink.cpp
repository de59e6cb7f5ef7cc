#include "device/UpgradeMessageSink.h"

#include <mutex>
#include <utility>

UpgradeMessageSink::UpgradeMessageSink(UsbHidDevice& device,
                                       std::shared_ptr<CriticalSection> deliveryLock)
    : m_lock(deliveryLock ? std::move(deliveryLock) : std::make_shared<CriticalSection>()),
      m_device(&device) {}

void UpgradeMessageSink::Report(uint32_t status, uint32_t value) {
  std::lock_guard<CriticalSection> hold(*m_lock);
  if (m_device != nullptr) m_device->SendDeviceDataWithParam2(KVXUSB_MSG_STATUS, status, value);
}

void UpgradeMessageSink::Close() {
  std::lock_guard<CriticalSection> hold(*m_lock);
  m_device = nullptr;
}
