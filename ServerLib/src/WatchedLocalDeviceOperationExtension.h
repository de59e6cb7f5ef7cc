// The local device-operation extension over a manager it watches but does not own: the manager
// set it serves may replace or delete the manager at any time (a wrapper's switch), and a call
// after that answers 11 (or "<unknown>") instead of reaching a freed manager. A call in
// progress keeps the manager alive until it returns. Private to the server library.
#pragma once

#include <memory>
#include <string>

#include "CommonLib/Log.h"
#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"

class WatchedLocalDeviceOperationExtension final : public DeviceExtension::IDeviceOperationExtension {
 public:
  explicit WatchedLocalDeviceOperationExtension(std::weak_ptr<CHidManagerBase> manager)
      : m_manager(std::move(manager)) {}

  HidManagerError GetDeviceInfoFromIndex(uint32_t index,
                                         DeviceExtension::DeviceInfoExtended& out) override {
    return Call(ERR_FAILURE, [&](auto& local) { return local.GetDeviceInfoFromIndex(index, out); });
  }
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId,
                                      DeviceExtension::DeviceInfoExtended& out) override {
    return Call(ERR_FAILURE, [&](auto& local) { return local.GetDeviceInfoFromId(hidDevId, out); });
  }
  HidManagerError GetKRTSettingsExtended(uint32_t hidDevId,
                                         DeviceExtension::KRTSettingsExtended& out) override {
    return Call(ERR_FAILURE,
                [&](auto& local) { return local.GetKRTSettingsExtended(hidDevId, out); });
  }
  DeviceExtension::CombinedInitializationResult TessalineCombinedInitialization() override {
    DeviceExtension::CombinedInitializationResult gone;
    gone.result = ERR_FAILURE;
    return Call(gone, [](auto& local) { return local.TessalineCombinedInitialization(); });
  }
  std::wstring GetClientInfo() override {
    return Call(std::wstring(L"<unknown>"), [](auto& local) { return local.GetClientInfo(); });
  }

 private:
  template <typename Result, typename Operation>
  Result Call(Result gone, Operation operation) {
    const std::shared_ptr<CHidManagerBase> manager = m_manager.lock();
    if (!manager) {
      KVX_LOG_ERROR("", "the HID manager is gone in the local device-operation extension");
      return gone;
    }
    DeviceExtension::LocalDeviceOperationExtension local(manager.get());
    return operation(local);
  }

  const std::weak_ptr<CHidManagerBase> m_manager;
};
