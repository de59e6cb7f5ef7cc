// OlympusDSHidDevice: the DS recorders' registration with its drive search.
#include "families/othermakers/OlympusDSHidDevice.h"

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "manager/DeviceNotificationHandler.h"

namespace {
constexpr int kNoDriveSearch = -1;
}

OlympusDSHidDevice::OlympusDSHidDevice()
    : OlympusHidDevice(kFamily, {kRecorderModelNumber, kRecorderInfoProductId, false}) {}

BOOL OlympusDSHidDevice::RegisterHidDevice(HWND window, uint32_t deviceCount) {
  KVX_TRACE("OlympusDSHidDevice::RegisterHidDevice");
  BOOL result = 1;
  if (m_registrationAttempts == 1) result = UsbHidDevice::RegisterHidDevice(window, deviceCount);
  if (!m_bNewConnection) return result;
  if (result != 0) {
    SetParam2Word(0);
    m_lastDriveSearch = UpdateDriveInfo(true);
    if (m_lastDriveSearch == kDrivesNotReady) {
      m_registrationAttempts = 1;
      return 1;
    }
    if (m_lastDriveSearch != kDriveFound &&
        m_registrationAttempts < kMaxRegistrationAttempts) {
      KVX_LOG_INFO("retry finding drive letter");
      ++m_registrationAttempts;
      if (!::PostMessageW(window, WM_APPEVENT_REGISTERDEVICE,
                          reinterpret_cast<WPARAM>(m_hDevice.Get()), 0)) {
        KVX_LOG_LAST_ERROR("PostMessage(WM_APPEVENT_REGISTERDEVICE)");
      }
      return 1;
    }
  }
  KVX_LOG_VALUE("Drive found after (ms)", "%u", m_registrationAttempts * kRetryPauseReportedMs);
  m_registrationAttempts = 1;
  return m_lastDriveSearch == kDriveFound || m_lastDriveSearch == kNoDriveSearch ? 1 : 0;
}
