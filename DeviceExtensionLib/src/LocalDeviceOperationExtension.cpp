#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"

#include <fmt/format.h>

#include <cstring>

#include "CommonLib/Log.h"

namespace DeviceExtension {

namespace {

constexpr uint32_t kUsageCount = RemoteProtocol::kKrtUsageCount;
constexpr uint32_t kKeywordCount = RemoteProtocol::kKrtEntriesPerUsage - 1;
constexpr size_t kEntrySize = RemoteProtocol::kKrtEntrySize;

// Where the answers of the two transfers put their entries in the 64-byte block.
constexpr size_t kUsageEntryAt = 2;
constexpr size_t kFirstKeywordAt = 3;
constexpr size_t kSecondKeywordAt = kFirstKeywordAt + kEntrySize;

// The command mode of the combined initialisation: every device, record sequence off.
constexpr uint32_t kAllDevices = 0;
constexpr uint32_t kRecordSequenceOff = 203;

}  // namespace

HidManagerError LocalDeviceOperationExtension::GetDeviceInfoFromIndex(uint32_t index,
                                                                      DeviceInfoExtended& out) {
  KVX_TRACE("LocalDeviceOperationExtension::GetDeviceInfoFromIndex");
  KVX_LOG_PARAM("index", "%u", index);
  out = DeviceInfoExtended{};
  _KVXUSB_DeviceInfo information{};
  HidManagerError status = m_Manager->GetDeviceInfo(index, &information);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status,
                       "GetDeviceInfo failed in LocalDeviceOperationExtension::GetDeviceInfoFromIndex");
    return status;
  }
  return GetDeviceInfo(information, out);
}

HidManagerError LocalDeviceOperationExtension::GetDeviceInfoFromId(uint32_t hidDevId,
                                                                   DeviceInfoExtended& out) {
  KVX_TRACE("LocalDeviceOperationExtension::GetDeviceInfoFromId");
  KVX_LOG_PARAM("hidDevId", "%u", hidDevId);
  out = DeviceInfoExtended{};
  _KVXUSB_DeviceInfo information{};
  HidManagerError status = m_Manager->GetDeviceInfoFromId(hidDevId, &information);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status,
                       "GetDeviceInfoFromId failed in LocalDeviceOperationExtension::GetDeviceInfoFromId");
    return status;
  }
  return GetDeviceInfo(information, out);
}

// `out` is zero on entry and filled only once every read has succeeded.
HidManagerError LocalDeviceOperationExtension::GetDeviceInfo(
    const _KVXUSB_DeviceInfo& information, DeviceInfoExtended& out) {
  KVX_TRACE("LocalDeviceOperationExtension::GetDeviceInfo");
  const uint32_t instanceId = information.dwDevInstance;
  KVX_LOG_VALUE("localDeviceInfo.instanceId", "%u", instanceId);

  uint16_t zmrNumber = 0;
  HidManagerError status = m_Manager->GetZMRNumber(instanceId, &zmrNumber);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status, "GetZMRNumber failed in LocalDeviceOperationExtension::GetDeviceInfo");
    return status;
  }

  // A device without a serial number (or one that fails to give it) has an empty one; a
  // manager that fills the whole buffer still leaves a terminated text.
  char serialNumber[kSerialNumberChars] = {};
  if (m_Manager->GetSerialNumber(instanceId, serialNumber, kSerialNumberChars) != ERR_NONE) {
    std::memset(serialNumber, 0, sizeof(serialNumber));
  }
  serialNumber[kSerialNumberChars - 1] = '\0';

  _KVXUSB_DeviceStatus deviceStatus{};
  HidManagerError statusRead = m_Manager->GetDeviceStatus(instanceId, &deviceStatus);
  if (statusRead != ERR_NONE && statusRead != ERR_NOT_SUPPORTED) {
    KVX_LOG_ERROR_CODE(statusRead,
                       "GetDeviceStatus failed in LocalDeviceOperationExtension::GetDeviceInfo");
    return statusRead;
  }

  out.zmrNumber = zmrNumber;
  out.info = information;
  std::memcpy(out.serialNumber, serialNumber, sizeof(out.serialNumber));
  out.statusValid = statusRead == ERR_NONE ? 1 : 0;
  if (statusRead == ERR_NONE) out.status = deviceStatus;
  return ERR_NONE;
}

HidManagerError LocalDeviceOperationExtension::GetKRTSettingsExtended(uint32_t hidDevId,
                                                                      KRTSettingsExtended& out) {
  KVX_TRACE("LocalDeviceOperationExtension::GetKRTSettingsExtended");
  KVX_LOG_PARAM("hidDevId", "%u", hidDevId);
  out = KRTSettingsExtended{};
  // One block for all 84 transfers: each transfer sets only the bytes that select its entries.
  uint8_t buffer[KVXUSB_TRANSFER_BLOCK_SIZE] = {};
  for (uint32_t usage = 1; usage <= kUsageCount; ++usage) {
    HidManagerError status = ReadUsage(hidDevId, usage, buffer, out);
    if (status != ERR_NONE) return status;
  }
  return ERR_NONE;
}

// The usage record and the 40 keyword records (two per transfer) of one usage.
HidManagerError LocalDeviceOperationExtension::ReadUsage(uint32_t hidDevId, uint32_t usage,
                                                         uint8_t* buffer,
                                                         KRTSettingsExtended& out) {
  auto& entries = out.entries[usage - 1];
  buffer[1] = static_cast<uint8_t>(usage);
  HidManagerError status = m_Manager->TransferSettings(hidDevId, KVXUSB_TRANSFER_GETUSAGE2, buffer);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status,
                       fmt::format("TransferSettings/KVXUSB_TRANSFER_GETUSAGE2 for index {}", usage - 1)
                           .c_str());
    return status;
  }
  std::memcpy(entries[0], buffer + kUsageEntryAt, kEntrySize);

  for (uint32_t keyword = 1; keyword < kKeywordCount; keyword += 2) {
    buffer[1] = static_cast<uint8_t>(usage);
    buffer[2] = static_cast<uint8_t>(keyword);
    status = m_Manager->TransferSettings(hidDevId, KVXUSB_TRANSFER_GETKEYWORD2, buffer);
    if (status != ERR_NONE) {
      KVX_LOG_ERROR_CODE(status, fmt::format("TransferSettings/KVXUSB_TRANSFER_GETKEYWORD2for "
                                             "index {} value {}",
                                             usage - 1, keyword)
                                     .c_str());
      return status;
    }
    std::memcpy(entries[keyword], buffer + kFirstKeywordAt, kEntrySize);
    std::memcpy(entries[keyword + 1], buffer + kSecondKeywordAt, kEntrySize);
  }
  return ERR_NONE;
}

CombinedInitializationResult LocalDeviceOperationExtension::TessalineCombinedInitialization() {
  KVX_TRACE("LocalDeviceOperationExtension::TessalineCombinedInitialization");
  CombinedInitializationResult combined;
  HidManagerError status = m_Manager->EnableDeviceConnectedWithDeviceInfo(1);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status, "EnableDeviceConnectedWithDeviceInfo failed in "
                               "LocalDeviceOperationExtension::TessalineCombinedInitialization");
  } else {
    status = m_Manager->GetAllDeviceDescriptions(combined.descriptions);
    if (status != ERR_NONE) {
      KVX_LOG_ERROR_CODE(status, "GetAllDeviceDescriptions failed in "
                                 "LocalDeviceOperationExtension::TessalineCombinedInitialization");
      combined.descriptions.clear();
    } else {
      combined.descriptionsRead = true;
    }
  }
  // Devices without a record sequence (12) and a list without devices (30) are no failure of
  // the initialisation.
  HidManagerError commandMode = m_Manager->SetCommandMode(kAllDevices, kRecordSequenceOff);
  combined.result =
      (commandMode == ERR_NOT_SUPPORTED || commandMode == ERR_OUT_OF_RANGE) ? ERR_NONE : commandMode;
  return combined;
}

std::wstring LocalDeviceOperationExtension::GetClientInfo() {
  KVX_TRACE("LocalDeviceOperationExtension::GetClientInfo");
  return std::wstring();
}

}  // namespace DeviceExtension
