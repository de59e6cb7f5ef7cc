// CHidManager: the bottom-button behaviour kept per device type in the registry, and the table
// of device-type names.
#include <cstdint>

#include "CommonLib/Log.h"
#include "CommonLib/ScopedRegKey.h"
#include "kvxusblb/HidManager.h"
#include "manager/DeviceNotificationHandler.h"
#include "manager/DeviceSupportManager.h"
#include "manager/UsbHidDeviceList.h"

namespace {

constexpr char kDefaultSubkey[] = "default";
constexpr char kBottomButtonValue[] = "BottomButtonLeft";
constexpr uint16_t kCorvaneVendorId = 0x0911;
constexpr uint16_t kOtherFootSwitchVendorId = 0x05F3;
constexpr char kFallbackTypeName[] = "6274";

struct TypeNameRow {
  uint16_t product;
  const char* name;
};

// Products of the own vendor id, by ProductID or model number.
constexpr TypeNameRow kTypeNames[] = {
    {955, "KRT0955"},        {2320, "2320"},          {2330, "2330"},
    {5260, "5260"},          {5262, "5262"},          {5270, "5270"},
    {5272, "5272"},          {5274, "5274"},          {5276, "5276"},
    {5280, "5280"},          {5282, "5282"},          {5284, "5284"},
    {5610, "KRT5610_00"},    {5611, "KRT5610_52"},    {6212, "6220"},
    {6220, "6220"},          {6264, "6264"},          {6265, "6264_52"},
    {6275, "6284"},          {6294, "6294"},          {6295, "6294_52"},
    {9220, "KRT9220"},       {9250, "KRT9250"},       {9350, "KRT9350_00"},
    {9351, "KRT9350_52"},    {9360, "KRT9360_00"},    {9361, "KRT9360_52"},
    {9370, "KRT9370"},       {9375, "KRT9375"},       {9380, "KRT9380"},
    {9400, "KRT9400_00"},    {9401, "KRT9400_52"},    {9450, "KRT9450_00"},
    {9451, "KRT9450_52"},    {9490, "6274"},          {9500, "KRT9500"},
    {9520, "KRT9520"},       {9600, "KRT9600"},       {9620, "KRT9620"},
    {9750, "HVT9750"},       {9850, "KRT9850_00"},    {9851, "KRT9850_52"},
    {20562, "3rd Party Device"}, {21071, "3rd Party Device"},
};

// Opens (or creates, for writing) the settings key of the device type's "default" subkey;
// the failure status (23 reading, 24 writing) when a key can't be had.
HidManagerError OpenTypeKey(uint32_t devId, bool forWriting, ScopedRegKey& settings,
                            ScopedRegKey& type, ScopedRegKey& defaults) {
  const HidManagerError failure = forWriting ? ERR_REGISTRY_WRITE : ERR_REGISTRY_READ;
  auto open = [forWriting](HKEY parent, const char* name, ScopedRegKey& key) -> LONG {
    return forWriting ? key.Create(parent, name, KEY_WRITE) : key.Open(parent, name, KEY_READ);
  };
  LONG result = open(HKEY_CURRENT_USER, CHidManager::kSettingsKey, settings);
  if (result != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(result, "failed to open Configuation Registry Path");
    return failure;
  }
  result = open(settings.Get(), CHidManager::DeviceTypeNameOf(devId), type);
  if (result != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(result, "failed to open Configuation Registry Path (deviceType)");
    return failure;
  }
  result = open(type.Get(), kDefaultSubkey, defaults);
  if (result != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(result, "failed to open Configuation Registry Path (deviceType)");
    return failure;
  }
  return ERR_NONE;
}

}  // namespace

const char* CHidManager::DeviceTypeNameOf(uint32_t devId) {
  const uint16_t vendor = DevIdVendorId(devId);
  const uint16_t product = DevIdProductId(devId);
  if (vendor == kOtherFootSwitchVendorId) {
    if (product == 254) return "DVI_USB";
    if (product == 255) return "VEC_USB";
    return kFallbackTypeName;
  }
  if (vendor != kCorvaneVendorId) return kFallbackTypeName;
  for (const TypeNameRow& row : kTypeNames) {
    if (row.product == product) return row.name;
  }
  return kFallbackTypeName;
}

HidManagerError CHidManager::GetRegCommandMode(uint32_t devId, uint32_t* pMode) {
  KVX_TRACE("CHidManager::GetRegCommandMode()");
  KVX_LOG_PARAM("devId ", "0x%08X", devId);
  if (pMode == nullptr) return ERR_INVALID_PARAMETER;
  ScopedRegKey settings, type, defaults;
  HidManagerError status = OpenTypeKey(devId, false, settings, type, defaults);
  if (status != ERR_NONE) return status;
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD valueType = 0;
  LONG result = RegQueryValueExA(defaults.Get(), kBottomButtonValue, nullptr, &valueType,
                                 reinterpret_cast<BYTE*>(&value), &size);
  if (result == ERROR_SUCCESS && (valueType != REG_DWORD || size != sizeof(value))) {
    result = ERROR_INVALID_DATA;
  }
  if (result != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(result, "failed to open Registry Path");
    return ERR_REGISTRY_READ;
  }
  *pMode = value != 0 ? KVXUSB_REG_COMMAND_MODE_BOTTOM_BUTTON_LEFT
                      : KVXUSB_REG_COMMAND_MODE_DEFAULT;
  return ERR_NONE;
}

HidManagerError CHidManager::SetRegCommandMode(uint32_t devId, uint32_t mode) {
  KVX_TRACE("CHidManager::SetRegCommandMode()");
  KVX_LOG_PARAM("devId ", "0x%08X", devId);
  KVX_LOG_PARAM("dwMode ", "%u", mode);
  ScopedRegKey settings, type, defaults;
  HidManagerError status = OpenTypeKey(devId, true, settings, type, defaults);
  if (status != ERR_NONE) return status;
  const DWORD value = mode != KVXUSB_REG_COMMAND_MODE_DEFAULT ? 1 : 0;
  LONG result = RegSetValueExA(defaults.Get(), kBottomButtonValue, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&value), sizeof(value));
  if (result != ERROR_SUCCESS) {
    KVX_LOG_ERROR_CODE(result, "failed to open Registry Path");
    return ERR_REGISTRY_WRITE;
  }
  return ERR_NONE;
}
