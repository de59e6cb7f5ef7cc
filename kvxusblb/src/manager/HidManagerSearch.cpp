// CHidManager: the searches for present devices (HID interfaces and recorder disks).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "kvxusblb/HidHolders.h"
#include "kvxusblb/HidManager.h"
#include "manager/DeviceNotificationHandler.h"
#include "manager/DeviceSupportManager.h"
#include "manager/UsbHidDeviceList.h"

using kvxusb::HidSystem;
using kvxusb::ScopedDeviceInfoSet;

namespace {

constexpr size_t kDiskPropertyBufferSize = 4096;
constexpr size_t kMaxTokenChars = 259;
// Interfaces of one disk device looked at before giving up on errors that repeat.
constexpr DWORD kMaxDiskInterfaces = 64;

// The interface's path and its device node, or false (with the error) when it can't be read.
bool ReadInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, std::string& path,
                         SP_DEVINFO_DATA& deviceInfo, DWORD& error) {
  DWORD required = 0;
  HidSystem().SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required,
                                               nullptr);
  error = GetLastError();
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    if (error == ERROR_SUCCESS) error = ERROR_INVALID_DATA;
    return false;
  }
  // DWORD-aligned storage for the variable-length detail record.
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  deviceInfo = SP_DEVINFO_DATA{};
  deviceInfo.cbSize = sizeof(SP_DEVINFO_DATA);
  if (!HidSystem().SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, required,
                                                    nullptr, &deviceInfo)) {
    error = GetLastError();
    return false;
  }
  // The path ends within the record even when the system did not terminate it.
  const size_t maxChars = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  path.assign(detail->DevicePath, strnlen(detail->DevicePath, maxChars));
  return true;
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The text after `prefix` in the first "&"-separated token of the path that starts with it.
std::string TokenValue(const std::string& path, const char* prefix) {
  const size_t prefixLength = strlen(prefix);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('&', start);
    if (end == std::string::npos) end = path.size();
    std::string token = path.substr(start, end - start);
    if (Lowercase(token.substr(0, prefixLength)) == prefix) {
      return token.substr(prefixLength, kMaxTokenChars);
    }
    start = end + 1;
  }
  return std::string();
}

uint32_t DigitValue(char c) { return c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0') : 0; }

}  // namespace

void CHidManager::WaitWhileInstalling(HDEVINFO set, SP_DEVINFO_DATA& deviceInfo) {
  kvxusb::WaitWhileDeviceIsInstalling(set, &deviceInfo, m_options.installWaitMs,
                                      m_hStopEvent.Get(), m_options.installPollMs);
}

void CHidManager::PlaceNewDevice(const std::shared_ptr<UsbHidDevice>& device) {
  const HIDD_ATTRIBUTES attributes = device->GetAttributes();
  const std::string path = device->GetDevicePath();
  bool listed = false;
  if (m_pSupportManager->Is3rdPartyDevice(attributes)) {
    m_pOtherMakersList->Add(device);
    listed = m_pOtherMakersList->IsDeviceListed(path.c_str());
  }
  if (m_pSupportManager->IsDeviceSupported(attributes, device->GetDeviceType())) {
    m_pMainList->Add(device);
    listed = listed || m_pMainList->IsDeviceListed(path.c_str());
  }
  if (!listed) device->CloseHidDevice();
}

bool CHidManager::ExamineHidInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData,
                                      int32_t later, HidManagerError& status) {
  std::string path;
  SP_DEVINFO_DATA deviceInfo = {};
  DWORD error = ERROR_SUCCESS;
  if (!ReadInterfaceDetail(set, interfaceData, path, deviceInfo, error)) {
    KVX_LOG_ERROR_CODE(error, "SetupDiGetDeviceInterfaceDetail()");
    status = ERR_DEVICE_NOT_OPEN;
    return false;
  }
  if (m_pMainList->IsDeviceListed(path.c_str()) ||
      m_pOtherMakersList->IsDeviceListed(path.c_str())) {
    KVX_LOG_INFO("Device already exists in device list, so ignore it");
    return true;
  }
  std::shared_ptr<UsbHidDevice> device = m_pMainList->CreateDevice(path.c_str());
  if (!device) return true;
  WaitWhileInstalling(set, deviceInfo);
  if (!device->OpenHidDevice(path.c_str(), deviceInfo.DevInst, FALSE)) return true;
  device->SetNewConnection(later);
  PlaceNewDevice(device);
  return true;
}

HidManagerError CHidManager::FindKnownHidDevices(int32_t later) {
  KVX_TRACE("CHidManager::FindKnownHidDevices()");
  const GuardSite site = KVX_GUARD_SITE("Exception in FindKnownHidDevices()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (m_pSupportManager && m_pSupportManager->OrvelloSupportValue() == ORVELLO_SUPPORT_ONLY) {
      return ERR_NONE;
    }
    if (!ListsReady() || !m_pSupportManager) {
      KVX_LOG_ERROR("", "initialization");
      return ERR_NOT_OPENED;
    }
    GUID hidGuid = {};
    HidSystem().HidD_GetHidGuid(&hidGuid);
    m_pMainList->ClearChildInterfaces();
    m_pOtherMakersList->ClearChildInterfaces();
    ScopedDeviceInfoSet set(HidSystem().SetupDiGetClassDevsA(
        &hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.IsValid()) {
      KVX_LOG_LAST_ERROR("SetupDiGetClassDevs()");
      return ERR_DEVICE_NOT_OPEN;
    }
    for (DWORD index = 0; index < kMaxEnumeratedHidDevices; ++index) {
      if (index == kMaxEnumeratedHidDevices - 1) {
        KVX_LOG_ERROR("", "Device limit of 1000 HID devices reached.");
      }
      SP_DEVICE_INTERFACE_DATA interfaceData = {};
      interfaceData.cbSize = sizeof(interfaceData);
      if (!HidSystem().SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &hidGuid, index,
                                                   &interfaceData)) {
        DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_ITEMS) {
          KVX_LOG_INFO(
              fmt::format("FindKnownHidDevices enumerated {} devices", index).c_str());
          break;
        }
        KVX_LOG_ERROR_CODE(error, "SetupDiEnumInterfaceDevice()");
        continue;
      }
      HidManagerError status = ERR_NONE;
      if (!ExamineHidInterface(set.Get(), interfaceData, later, status)) return status;
    }
    m_pMainList->AddChildInterfaceToDevices();
    return ERR_NONE;
  });
}

void CHidManager::ExamineDiskDevice(HDEVINFO set, SP_DEVINFO_DATA& deviceInfo, int32_t later,
                                    std::vector<uint8_t>& propertyBuffer) {
  std::fill(propertyBuffer.begin(), propertyBuffer.end(), 0);
  if (!HidSystem().SetupDiGetDeviceRegistryPropertyA(
          set, &deviceInfo, SPDRP_ENUMERATOR_NAME, nullptr, propertyBuffer.data(),
          static_cast<DWORD>(propertyBuffer.size() - 1), nullptr)) {
    return;
  }
  if (strcmp(reinterpret_cast<const char*>(propertyBuffer.data()), "USBSTOR") != 0) return;

  for (DWORD index = 0; index < kMaxDiskInterfaces; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!HidSystem().SetupDiEnumDeviceInterfaces(set, &deviceInfo,
                                                 &kvxusb::kDiskInterfaceClassGuid, index,
                                                 &interfaceData)) {
      DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_ITEMS || error == ERROR_NOT_FOUND) return;
      KVX_LOG_ERROR_CODE(error,
                         "Error returned from SetupDiEnumDeviceInterfaces in FindKnownDiskDevices");
      continue;
    }
    std::string path;
    SP_DEVINFO_DATA interfaceDevice = {};
    DWORD error = ERROR_SUCCESS;
    if (!ReadInterfaceDetail(set, interfaceData, path, interfaceDevice, error)) {
      KVX_LOG_ERROR_CODE(
          error, "Error returned from SetupDiGetDeviceInterfaceDetail in FindKnownDiskDevices");
      return;
    }
    const std::string vendor = Lowercase(TokenValue(path, "ven_"));
    const std::string product = Lowercase(TokenValue(path, "prod_"));
    const std::string revision = TokenValue(path, "rev_");
    if (vendor != "corvane" || (product != "orv-harddisk" && product != "orvello")) continue;
    if (m_pMainList->IsDeviceListed(path.c_str())) continue;
    const uint32_t revisionNumber =
        revision.size() >= 2 ? 10 * DigitValue(revision[0]) + DigitValue(revision[1]) : 0;
    if (!m_options.createDiskDevice) {
      KVX_LOG_INFO("recorder disk found; this build has no disk device class");
      continue;
    }
    std::shared_ptr<UsbHidDevice> device =
        m_options.createDiskDevice(m_pMainList->NotificationWindow(), revisionNumber);
    if (!device) continue;
    if (!device->OpenHidDevice(path.c_str(), interfaceDevice.DevInst, FALSE)) {
      device->CloseHidDevice();
      continue;
    }
    WaitWhileInstalling(set, interfaceDevice);
    device->SetNewConnection(later);
    m_pMainList->Add(device);
    if (!m_pMainList->IsDeviceListed(path.c_str())) device->CloseHidDevice();
  }
}

HidManagerError CHidManager::FindKnownDiskDevices(int32_t later) {
  KVX_TRACE("CHidManager::FindKnownDiskDevices()");
  const GuardSite site = KVX_GUARD_SITE("Exception in FindKnownDiskDevices()");
  return GuardedCall(site, ERR_FAILURE, [&]() -> HidManagerError {
    ManagerLock lock(m_csLock);
    if (m_pSupportManager && m_pSupportManager->OrvelloSupportValue() == ORVELLO_SUPPORT_NONE) {
      return ERR_NONE;
    }
    if (!ListsReady() || !m_pSupportManager) {
      KVX_LOG_ERROR("", "initialization");
      return ERR_NOT_OPENED;
    }
    std::vector<uint8_t> propertyBuffer(kDiskPropertyBufferSize, 0);
    ScopedDeviceInfoSet set(HidSystem().SetupDiGetClassDevsA(
        &kvxusb::kDiskInterfaceClassGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.IsValid()) {
      KVX_LOG_LAST_ERROR("SetupDiGetClassDevs() for disks");
      return ERR_DEVICE_NOT_OPEN;
    }
    SP_DEVINFO_DATA deviceInfo = {};
    deviceInfo.cbSize = sizeof(deviceInfo);
    for (DWORD index = 0; HidSystem().SetupDiEnumDeviceInfo(set.Get(), index, &deviceInfo);
         ++index) {
      ExamineDiskDevice(set.Get(), deviceInfo, later, propertyBuffer);
      deviceInfo = SP_DEVINFO_DATA{};
      deviceInfo.cbSize = sizeof(deviceInfo);
    }
    return ERR_NONE;
  });
}
