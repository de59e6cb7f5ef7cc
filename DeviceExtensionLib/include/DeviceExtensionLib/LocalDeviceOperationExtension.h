// The device-operation extension carried out on a HID manager of this machine (or any other
// CHidManagerBase). It has no state of its own: it runs on the caller's thread and relies on the
// manager's own locking. Every operation fills its out record completely or leaves it zero
// (the recorder settings keep the entries read before a failure).
#pragma once

#include "DeviceExtensionLib/DeviceOperationExtension.h"

namespace DeviceExtension {

class LocalDeviceOperationExtension : public IDeviceOperationExtension {
 public:
  // `manager` is not owned and must outlive the extension.
  explicit LocalDeviceOperationExtension(CHidManagerBase* manager) : m_Manager(manager) {}

  HidManagerError GetDeviceInfoFromIndex(uint32_t index, DeviceInfoExtended& out) override;
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, DeviceInfoExtended& out) override;
  HidManagerError GetKRTSettingsExtended(uint32_t hidDevId, KRTSettingsExtended& out) override;
  CombinedInitializationResult TessalineCombinedInitialization() override;
  // Empty: the client answers its version text itself.
  std::wstring GetClientInfo() override;

 private:
  // Model number, serial number and status of the device `information` describes.
  HidManagerError GetDeviceInfo(const _KVXUSB_DeviceInfo& information, DeviceInfoExtended& out);
  HidManagerError ReadUsage(uint32_t hidDevId, uint32_t usage, uint8_t* buffer,
                            KRTSettingsExtended& out);

  CHidManagerBase* m_Manager;
};

}  // namespace DeviceExtension
