// OlympusRMHidDevice: the RM microphones' identity and their announcement.
#include "families/othermakers/OlympusRMHidDevice.h"

#include <dbt.h>

#include <cstdio>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"

OlympusRMHidDevice::OlympusRMHidDevice()
    : OlympusHidDevice(kFamily, {0, kRecorderInfoProductId, false}) {}

BOOL OlympusRMHidDevice::Initialize() {
  KVX_TRACE("OlympusRMHidDevice::Initialize");
  m_3rdPartyDevice = KVXUSB_3rdPartyDevice{};
  m_deviceName.fill('\0');
  m_serialText.fill('\0');
  if (!m_cmdInterface.Initialize(GetDevicePath(), m_interface.attributes.ProductID)) {
    KVX_LOG_ERROR("", "Failed to open RM command interface");
    return 0;
  }
  m_cmdInterface.GetDeviceName(m_deviceName.data(), m_deviceName.size());
  m_cmdInterface.GetSerialNumber(m_serialText.data(), m_serialText.size());
  return 1;
}

const char* OlympusRMHidDevice::GetDeviceTypeName() { return m_deviceName.data(); }

HidManagerError OlympusRMHidDevice::GetSerialNumber(char* buffer, uint32_t size) {
  return m_cmdInterface.GetSerialNumber(buffer, size);
}

BOOL OlympusRMHidDevice::HandleDeviceReport() { return 1; }

BOOL OlympusRMHidDevice::RegisterHidDevice(HWND window, uint32_t) {
  KVX_TRACE("OlympusRMHidDevice::RegisterHidDevice");
  const GuardSite site = KVX_GUARD_SITE("Exception in RMHidDevice::RegisterHidDevice()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    if (!RegisterRemovalNotification(window)) return 0;
    const uint32_t code = m_dwPendingConnectCode;
    if (code != 0) {
      Get3rdPartyDevice(&m_3rdPartyDevice);
      KVX_LOG_INFO("Sending RM connection event");
      const auto record = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&m_3rdPartyDevice));
      SendDeviceDataWithParam2(KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED, code, record);
      if (code == KVXUSB_CONNECT_ARRIVED || code == KVXUSB_CONNECT_ARRIVED_AFTER_RESUME) {
        m_dwPendingConnectCode = 0;
      }
    }
    return 1;
  });
}

BOOL OlympusRMHidDevice::UnRegisterHidDevice() {
  // The removal of an RM is not announced.
  if (m_dwPendingConnectCode != KVXUSB_CONNECT_ARRIVED) m_dwPendingConnectCode = 0;
  m_hDeviceNotification.Reset();
  return 1;
}
