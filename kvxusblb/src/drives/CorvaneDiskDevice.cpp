// CorvaneDiskDevice: identity, opening and closing, the device record.
#include "drives/CorvaneDiskDevice.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "drives/RecorderDriveDetail.h"
#include "drives/RecorderDriveSearch.h"

using kvxusb::HidSystem;

std::atomic<int> CorvaneDiskDevice::s_alive{0};

CorvaneDiskDevice::CorvaneDiskDevice(HWND hwndNotify, int revision)
    : m_hwndNotify(hwndNotify), m_revision(revision) {
  KVX_TRACE("CorvaneDiskDevice::CorvaneDiskDevice");
  ++s_alive;
  m_dwDeviceType = kDeviceType;
  AssumeIdentity(kVendorId, kReportedProductId);
  m_interface.attributes.VersionNumber = 0;
}

CorvaneDiskDevice::~CorvaneDiskDevice() {
  KVX_TRACE("CorvaneDiskDevice::~CorvaneDiskDevice");
  --s_alive;
}

int CorvaneDiskDevice::AliveCount() { return s_alive.load(); }

// ---- Opening and closing ------------------------------------------------------------------------

BOOL CorvaneDiskDevice::OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) {
  KVX_TRACE("CorvaneDiskDevice::OpenHidDevice");
  const GuardSite site = KVX_GUARD_SITE("Exception in CorvaneDiskDevice::OpenHidDevice");
  return GuardedCall(site, 0, [&]() -> BOOL {
    if (s_alive.load() >= 2) {
      KVX_LOG_INFO("ignoring this device because multiple Orvello connection not supported");
      return 0;
    }
    if (RecorderDriveSearch::Instance().IsPending()) {
      KVX_LOG_INFO("ignoring this device because another one is pending");
      return 0;
    }
    if (path == nullptr || std::strlen(path) >= sizeof m_szDevicePath) {
      KVX_LOG_ERROR("", "device path missing or too long");
      return 0;
    }
    KVX_LOG_PARAM("DevicePath", "%s", path);
    HANDLE handle = HidSystem().CreateFileA(path, 0, 0, nullptr, OPEN_EXISTING,
                                            overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
      KVX_LOG_LAST_ERROR("CorvaneMsdDevice::OpenHidDevice()");
      return 0;
    }
    m_hDevice.Reset(handle);
    m_dwDevInst = deviceInstance;
    std::snprintf(m_szDevicePath, sizeof m_szDevicePath, "%s", path);
    return Initialize();
  });
}

BOOL CorvaneDiskDevice::Initialize() {
  KVX_TRACE("CorvaneDiskDevice::Initialize");
  m_szSerialNumber[0] = '\0';
  m_szDriveText[0] = '\0';
  m_wModelNumber = m_revision >= 2 ? kModelNumberRevision2 : kModelNumber;
  m_wFirmwareMajor = 0;
  m_wFirmwareMinor = 0;
  m_dwDeviceType = kDeviceType;
  return UpdateDriveInfo(false) ? 1 : 0;
}

BOOL CorvaneDiskDevice::CloseHidDevice() {
  KVX_TRACE("CorvaneDiskDevice::CloseHidDevice");
  try {
    if (m_hDevice.IsValid()) {
      UnRegisterHidDevice();
      m_hDevice.Reset();
      SetParam2Word(0);
    }
    return 1;
  } catch (...) {
    KVX_LOG_ERROR_CODE(0, "Exception in CorvaneDiskDevice::CloseHidDevice");
    return 0;
  }
}

BOOL CorvaneDiskDevice::Activate(uint64_t dwCallback) {
  KVX_TRACE("CorvaneDiskDevice::Activate");
  // No reader thread to switch. The callback stored at start-up stays: the device list's
  // activations pass none (the manager routes events through its own delivery gate).
  if (dwCallback != 0) KVX_LOG_PARAM("dwCallback (hex)", "%I64x", dwCallback);
  return 1;
}

// ---- Identity and records -----------------------------------------------------------------------

uint32_t CorvaneDiskDevice::GetDeviceId() { return MakeDevId(kVendorId, m_wModelNumber); }

const char* CorvaneDiskDevice::GetDeviceTypeName() {
  return GetDeviceId() == MakeDevId(kVendorId, kModelNumberRevision2) ? kTypeNameRevision2
                                                                      : kTypeName;
}

HidManagerError CorvaneDiskDevice::GetZMRNumber(uint16_t* pNumber) {
  if (pNumber == nullptr) return ERR_INVALID_PARAMETER;
  *pNumber = m_wModelNumber;
  return ERR_NONE;
}

HidManagerError CorvaneDiskDevice::GetSerialNumber(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  if (!kvxusb::recorderdrive::CopyBounded(buffer, size, m_szSerialNumber)) {
    buffer[0] = '\0';
    return ERR_INVALID_PARAMETER;
  }
  return ERR_NONE;
}

HidManagerError CorvaneDiskDevice::GetProductString(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return ERR_INVALID_PARAMETER;
  if (!kvxusb::recorderdrive::CopyBounded(buffer, size, m_szDriveText)) {
    buffer[0] = '\0';
    return ERR_INVALID_PARAMETER;
  }
  return ERR_NONE;
}

HidManagerError CorvaneDiskDevice::GetDeviceInfo(_KVXUSB_DeviceInfo* pInfo) {
  if (pInfo == nullptr) return ERR_INVALID_PARAMETER;
  const GuardSite site = KVX_GUARD_SITE("Exception in CorvaneDiskDevice::GetDeviceInfo()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    _KVXUSB_DeviceInfo& info = *pInfo;
    std::memset(&info, 0, sizeof info);
    info.dwDeviceType = kDeviceType;
    info.dwDevId = GetDeviceId();
    info.dwDevInstance = m_dwInstanceId;
    info.VendorID = kVendorId;
    info.ProductID = kReportedProductId;  // for both models
    info.VersionNumber = 0;
    std::snprintf(info.DevicePath, sizeof info.DevicePath, "%s", m_szDevicePath);
    std::snprintf(info.DeviceTypeName, sizeof info.DeviceTypeName, "%s", GetDeviceTypeName());
    std::snprintf(info.strDeviceData, sizeof info.strDeviceData, "%s", m_szDriveText);
    return ERR_NONE;
  });
}

void CorvaneDiskDevice::SetNewConnection(BOOL later) { m_bNewConnection = later; }

BOOL CorvaneDiskDevice::UnRegisterHidDevice() { return UsbHidDevice::UnRegisterHidDevice(); }

// The recorder keeps no settings of its own.
BOOL CorvaneDiskDevice::SaveDeviceData(HKEY) { return 1; }
BOOL CorvaneDiskDevice::LoadDeviceData(HKEY) { return 1; }
