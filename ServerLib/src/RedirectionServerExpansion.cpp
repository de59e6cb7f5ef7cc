#include "ServerLib/RedirectionServerExpansion.h"

#include <mutex>
#include <utility>

#include "CommonLib/Log.h"
#include "CommonLib/WindowsAPI.h"
#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"
#include "WatchedLocalDeviceOperationExtension.h"
#include "ServerLib/RemoteDeviceOperationExtensionServer.h"

RedirectionServerExpansion::RedirectionServerExpansion(HINSTANCE sdk, TelemetryFunction telemetry,
                                                       bool enableFileOperations)
    : EnableFileOperations(enableFileOperations),
      TelemetryCallback(std::move(telemetry)),
      hSDK(sdk),
      SDKDLLPath(WindowsAPI::GetModuleFileNameW(sdk)) {
  KVX_TRACE("RedirectionServerExpansion::RedirectionServerExpansion");
  KVX_LOG_PARAM("hSDK", "%p", static_cast<void*>(sdk));
  KVX_LOG_VALUE("SDKDLLPath", "%S", SDKDLLPath.c_str());
  SetDispatcherPath(SDKDLLPath);
}

void RedirectionServerExpansion::SetDispatcherPath(const std::wstring& path) {
  KVX_TRACE("RedirectionServerExpansion::SetDispatcherPath");
  KVX_LOG_PARAM("path", "%S", path.c_str());
  m_dispatcherPath = WindowsAPI::RemoveFileNameAndAddTrailingBackslash(path);
  KVX_LOG_VALUE("DispatcherPath", "%S", m_dispatcherPath.c_str());
}

void RedirectionServerExpansion::RaiseModeChangedEvent(HidManagerMode newMode) {
  KVX_TRACE("RedirectionServerExpansion::RaiseModeChangedEvent");
  KVX_LOG_PARAM("newMode", "%d", static_cast<int>(newMode));
  // A copy: the host may replace the callback while it runs.
  const ModeChangedFunction callback = ModeChangedCallback;
  if (callback) callback(newMode);
}

std::shared_ptr<DeviceExtension::IDeviceOperationExtension> RedirectionServerExpansion::GetDeviceOperationExtension() {
  std::lock_guard<CriticalSection> lock(m_extensionLock);
  return m_deviceOperationExtension;
}

void RedirectionServerExpansion::CreateDeviceOperationExtensionForLocal(
    std::weak_ptr<CHidManagerBase> manager) {
  KVX_TRACE("RedirectionServerExpansion::CreateDeviceOperationExtensionForLocal");
  ExchangeDeviceOperationExtension(
      std::make_shared<WatchedLocalDeviceOperationExtension>(std::move(manager)));
}

void RedirectionServerExpansion::CreateDeviceOperationExtensionForRemote(
    std::weak_ptr<HidManagerRemoteServer> server, std::shared_ptr<IDeviceInfoSettingSink> wrapper) {
  KVX_TRACE("RedirectionServerExpansion::CreateDeviceOperationExtensionForRemote");
  ExchangeDeviceOperationExtension(std::make_shared<RemoteDeviceOperationExtensionServer>(
      std::move(server), std::move(wrapper)));
}

void RedirectionServerExpansion::ExchangeDeviceOperationExtension(
    std::shared_ptr<DeviceExtension::IDeviceOperationExtension> extension) {
  std::shared_ptr<DeviceExtension::IDeviceOperationExtension> previous;
  {
    std::lock_guard<CriticalSection> lock(m_extensionLock);
    previous = std::exchange(m_deviceOperationExtension, std::move(extension));
  }
  // The previous one goes outside the lock: its destructor may be a caller's last reference.
}
