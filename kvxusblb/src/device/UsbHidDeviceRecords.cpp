// UsbHidDevice: the device records, the per-user settings in the registry and the
// registration for removal notification with the arrival and removal messages.
#include "kvxusblb/UsbHidDevice.h"

#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/ScopedRegKey.h"

namespace {

const char kConfigurationKey[] = "Control Panel\\Corvane Zevavu";
const char kDefaultKey[] = "default";

// The recorders of another maker that announce their arrival themselves.
constexpr uint16_t kSelfAnnouncingProductIds[] = {523, 524, 552, 556, 565, 592, 675, 677};

LONG CreateKey(HKEY parent, const char* name, ScopedRegKey& key) {
  return key.Create(parent, name, KEY_WRITE | KEY_READ);
}

LONG OpenKey(HKEY parent, const char* name, ScopedRegKey& key) {
  return key.Open(parent, name, KEY_READ);
}

// Copies text into a fixed field of `size` bytes (NUL included); a cut is logged with the
// field's name, the first ten characters that were cut and the result.
void CopyField(char* destination, size_t size, const char* source, const char* field,
               const char* truncationText) {
  if (source == nullptr) source = "";
  size_t length = std::strlen(source);
  if (length < size) {
    std::memcpy(destination, source, length + 1);
    return;
  }
  std::memcpy(destination, source, size - 1);
  destination[size - 1] = '\0';
  if (truncationText != nullptr) {
    KVX_LOG_ERROR("", truncationText);
  } else {
    KVX_LOG_ERROR("", (std::string("truncating ") + field).c_str());
  }
  std::string cut(source + size - 1, std::min<size_t>(10, length - (size - 1)));
  KVX_LOG_VALUE(field, "%s", cut.c_str());
  KVX_LOG_VALUE(field, "%s", destination);
}

// Firmware numbers from a text "major.minor": the dot within the first four characters, at
// most three characters of minor number.
void ParseFirmwareText(const char* text, uint16_t* major, uint16_t* minor) {
  *major = 0;
  *minor = 0;
  const char* dot = std::strchr(text, '.');
  if (dot == nullptr || dot - text >= 4) return;
  *major = static_cast<uint16_t>(std::strtoul(std::string(text, dot).c_str(), nullptr, 10));
  *minor = static_cast<uint16_t>(std::strtoul(std::string(dot + 1).substr(0, 3).c_str(),
                                              nullptr, 10));
}

// Firmware numbers from the USB release number: its four hexadecimal digits read as two
// decimal numbers (0x0117 is 1.17).
void ParseVersionNumber(uint16_t versionNumber, uint16_t* major, uint16_t* minor) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", versionNumber);
  *major = static_cast<uint16_t>(std::strtoul(std::string(digits, 2).c_str(), nullptr, 10));
  *minor = static_cast<uint16_t>(std::strtoul(std::string(digits + 2, 2).c_str(), nullptr, 10));
}

}  // namespace

// ---- Records -----------------------------------------------------------------------------------

HidManagerError UsbHidDevice::GetDeviceInfo(_KVXUSB_DeviceInfo* pInfo) {
  if (pInfo == nullptr) return ERR_INVALID_PARAMETER;
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDevice::GetDeviceInfo()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    _KVXUSB_DeviceInfo& info = *pInfo;
    info.dwDeviceType = GetDeviceType();
    info.dwDevId = GetDeviceId();
    info.dwDevInstance = m_dwInstanceId;
    info.VendorID = m_interface.attributes.VendorID;
    uint16_t product = m_interface.attributes.ProductID;
    if (product == 3101 || product == 3102) product = 3100;
    if (product == 8001) product = 8000;
    info.ProductID = product;
    info.VersionNumber = m_interface.attributes.VersionNumber;
    info.NumberInputButtonCaps = m_interface.caps.NumberInputButtonCaps;
    info.dwAdditionalInfo = m_dwAdditionalInfo;
    info.wDeviceValue = m_wDeviceValue;
    info.dwAdvancedFlagBit0 = m_dwAdvancedFlags & 0x1;
    info.dwAdvancedFlagBit1 = m_dwAdvancedFlags & 0x2;
    info.wBridgeFirmwareMajor = m_wBridgeMajor;
    info.wBridgeFirmwareMinor = m_wBridgeMinor;
    info.wMobilePartVersion = m_wMobileVersion;
    info.wRemoteControlVersion = m_wRemoteControlVersion;
    info.wDockVersion = m_wDockVersion;
    info.wAmbientMobilePart2Version = m_wAmbientMobile2Version;
    info.wAmbientMobilePart1Version = m_wAmbientMobile1Version;

    CopyField(info.DeviceTypeName, sizeof info.DeviceTypeName, GetDeviceTypeName(),
              "m_szDeviceTypeName", nullptr);
    CopyField(info.FirmwareVersion, sizeof info.FirmwareVersion, m_szFirmwareVersion,
              "m_szFirmwareVersion", nullptr);
    CopyField(info.strDeviceData, sizeof info.strDeviceData, m_szDeviceData, "m_szDeviceData",
              nullptr);
    CopyField(info.DevicePath, sizeof info.DevicePath, m_szDevicePath, "m_szDevicePath",
              "truncating m_szDevicePath. See first 10 truncated chars next line, and resulting "
              "string the line after that.");

    if (m_wFirmwareMajor != 0 || m_wFirmwareMinor != 0) {
      info.wFirmwareMajor = m_wFirmwareMajor;
      info.wFirmwareMinor = m_wFirmwareMinor;
    } else if (m_interface.attributes.VersionNumber == 0) {
      ParseFirmwareText(m_szFirmwareVersion, &info.wFirmwareMajor, &info.wFirmwareMinor);
    } else {
      ParseVersionNumber(m_interface.attributes.VersionNumber, &info.wFirmwareMajor,
                         &info.wFirmwareMinor);
    }
    return ERR_NONE;
  });
}

HidManagerError UsbHidDevice::GetDeviceDescription(_KVXUSB_DeviceDescription* pDesc) {
  if (pDesc == nullptr) return ERR_INVALID_PARAMETER;
  _KVXUSB_DeviceInfo info = {};
  HidManagerError status = GetDeviceInfo(&info);
  if (status != ERR_NONE) return status;
  *pDesc = _KVXUSB_DeviceDescription{};
  GetZMRNumber(&pDesc->wZMRNumber);
  GetSerialNumber(pDesc->szSerialNumber, sizeof pDesc->szSerialNumber);
  pDesc->szSerialNumber[sizeof pDesc->szSerialNumber - 1] = '\0';
  pDesc->wFirmwareMajor = info.wFirmwareMajor;
  pDesc->wFirmwareMinor = info.wFirmwareMinor;
  pDesc->dwDevInstance = m_dwInstanceId;
  return ERR_NONE;
}

HidManagerError UsbHidDevice::Get3rdPartyDevice(KVXUSB_3rdPartyDevice* pRecord) {
  if (pRecord == nullptr) return ERR_INVALID_PARAMETER;
  *pRecord = KVXUSB_3rdPartyDevice{};
  GetSerialNumber(pRecord->szSerialNumber, sizeof pRecord->szSerialNumber);
  pRecord->szSerialNumber[sizeof pRecord->szSerialNumber - 1] = '\0';
  const char* name = GetDeviceTypeName();
  std::snprintf(pRecord->szDeviceTypeName, sizeof pRecord->szDeviceTypeName, "%s",
                name ? name : "");
  return ERR_NONE;
}

// ---- Registry -----------------------------------------------------------------------------------

BOOL UsbHidDevice::SaveConfiguration() {
  ScopedRegKey root;
  LONG error = CreateKey(HKEY_CURRENT_USER, kConfigurationKey, root);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(error, "failed to open Configuation Registry Path");
    return 0;
  }
  ScopedRegKey type;
  error = CreateKey(root.Get(), GetDeviceTypeName(), type);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(error, "failed to open Configuation Registry Path (deviceType)");
    return 0;
  }
  ScopedRegKey defaults;
  error = CreateKey(type.Get(), kDefaultKey, defaults);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(error, "failed to create default Registry Path");
    return 0;
  }
  SaveDeviceData(defaults.Get());
  return 1;
}

BOOL UsbHidDevice::LoadConfiguration() {
  // Nothing stored yet is the normal case of a first start: the caller then saves defaults.
  ScopedRegKey root;
  LONG error = OpenKey(HKEY_CURRENT_USER, kConfigurationKey, root);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_VALUE("failed to open Configuation Registry Path", "%ld", error);
    return 0;
  }
  ScopedRegKey type;
  error = OpenKey(root.Get(), GetDeviceTypeName(), type);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_VALUE("failed to open Configuation Registry Path (deviceType)", "%ld", error);
    return 0;
  }
  ScopedRegKey defaults;
  error = OpenKey(type.Get(), kDefaultKey, defaults);
  if (error != ERROR_SUCCESS) {
    KVX_LOG_VALUE("failed to open default Registry Path", "%ld", error);
    return 0;
  }
  LoadDeviceData(defaults.Get());
  return 1;
}

// ---- Removal notification, arrival and removal ----------------------------------------------

bool UsbHidDevice::RegisterRemovalNotification(HWND window) {
  DEV_BROADCAST_HANDLE filter = {};
  filter.dbch_size = sizeof filter;
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = m_hDevice;
  HDEVNOTIFY notification = kvxusb::HidSystem().RegisterDeviceNotificationA(
      window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (notification == nullptr) {
    KVX_LOG_LAST_ERROR("= GetLastError() after RegisterDeviceNotification()");
    KVX_LOG_VALUE("hNotifyWnd (hex)", "%p", static_cast<void*>(window));
    return false;
  }
  m_hDeviceNotification.Reset(notification);
  KVX_LOG_VALUE("m_hDeviceNotification (hex)", "%p", static_cast<void*>(notification));
  return true;
}

BOOL UsbHidDevice::RegisterHidDevice(HWND window, uint32_t deviceCount) {
  KVX_TRACE("UsbHidDevice::RegisterHidDevice");
  const GuardSite site = KVX_GUARD_SITE("Exception in UsbHidDevice::RegisterHidDevice()");
  return GuardedCall(site, 0, [&]() -> BOOL {
    KVX_LOG_PARAM("hNotifyWnd (hex)", "%p", static_cast<void*>(window));
    if (!RegisterRemovalNotification(window)) return 0;

    uint32_t code = m_dwPendingConnectCode;
    if (code != 0) {
      uint64_t param2 = 0;
      if (IsArrivalConnectCode(code) && m_bDeviceInfoOnConnect) {
        m_arrival = KVXUSB_DBT_DEVICEARRIVAL{};
        GetDeviceDescription(&m_arrival.Description);
        m_arrival.wNumberOfDevices = static_cast<uint16_t>(deviceCount);
        param2 = reinterpret_cast<uintptr_t>(&m_arrival);
      }
      bool announcesItself =
          code == KVXUSB_CONNECT_ARRIVED &&
          std::find(std::begin(kSelfAnnouncingProductIds), std::end(kSelfAnnouncingProductIds),
                    m_interface.attributes.ProductID) != std::end(kSelfAnnouncingProductIds);
      if (!announcesItself) SendDeviceDataWithParam2(KVXUSB_MSG_DEVICE_CHANGE, code, param2);
      // An arrival is announced once; only a removal code stays for the close to report.
      if (IsArrivalConnectCode(code)) m_dwPendingConnectCode = 0;
    }
    return 1;
  });
}

BOOL UsbHidDevice::UnRegisterHidDevice() {
  uint32_t code = m_dwPendingConnectCode;
  m_dwPendingConnectCode = 0;
  m_hDeviceNotification.Reset();
  // Closing a device that never got registered must not announce it as arrived.
  if (code != 0 && !IsArrivalConnectCode(code)) {
    SendDeviceDataWithParam2(KVXUSB_MSG_DEVICE_CHANGE, code, 0);
  }
  return 1;
}
