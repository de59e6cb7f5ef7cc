// The server library's link to its host: the host's settings and callbacks and the folder of the
// dispatcher program, shared (by shared_ptr) by every object of one manager set.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CommonLib/CriticalSection.h"
#include "ServerLib/HidManagerMode.h"

class CHidManagerBase;
class HidManagerRemoteServer;
class IDeviceInfoSettingSink;
namespace DeviceExtension {
class IDeviceOperationExtension;
}

class RedirectionServerExpansion {
 public:
  using TelemetryValues = std::map<std::wstring, std::wstring>;
  using TelemetryFunction = std::function<void(const std::wstring& key, const TelemetryValues&)>;
  using ModeChangedFunction = std::function<void(HidManagerMode newMode)>;

  // The dispatcher folder starts as the folder of hSDK's module (null: the executable's).
  RedirectionServerExpansion(HINSTANCE hSDK, TelemetryFunction telemetry,
                             bool enableFileOperations);
  RedirectionServerExpansion(const RedirectionServerExpansion&) = delete;
  RedirectionServerExpansion& operator=(const RedirectionServerExpansion&) = delete;

  // The dispatcher folder becomes path's folder (its last component removed) with a trailing
  // backslash: a path that ends in a backslash is that folder itself. Called right after
  // creation, before the expansion is shared with other threads.
  void SetDispatcherPath(const std::wstring& path);
  const std::wstring& GetDispatcherPath() const { return m_dispatcherPath; }

  // Calls ModeChangedCallback (a copy of it) with the mode when one is set.
  void RaiseModeChangedEvent(HidManagerMode newMode);

  // The device-operation extension over the current inner manager, replaced whenever the
  // manager set changes its manager; empty before the first. Shared, so that a caller in the
  // middle of an extension call keeps the replaced one alive.
  std::shared_ptr<DeviceExtension::IDeviceOperationExtension> GetDeviceOperationExtension();
  // The extensions watch their manager without owning it: it goes with its manager set, and an
  // extension call after that answers 11 instead of reaching a freed manager.
  void CreateDeviceOperationExtensionForLocal(std::weak_ptr<CHidManagerBase> manager);
  // The wrapper is informed after a combined microphone initialisation; empty without a wrapper.
  void CreateDeviceOperationExtensionForRemote(std::weak_ptr<HidManagerRemoteServer> server,
                                               std::shared_ptr<IDeviceInfoSettingSink> wrapper);

  // Fixed at construction.
  const bool EnableFileOperations;
  const TelemetryFunction TelemetryCallback;
  const HINSTANCE hSDK;
  const std::wstring SDKDLLPath;

  // For the host; nothing in this library sets them.
  std::optional<TelemetryValues> InitializationTelemetry;
  std::optional<bool> TurnOffLedsOnDisconnect;
  ModeChangedFunction ModeChangedCallback;

 private:
  void ExchangeDeviceOperationExtension(std::shared_ptr<DeviceExtension::IDeviceOperationExtension> extension);

  std::wstring m_dispatcherPath;
  CriticalSection m_extensionLock;
  std::shared_ptr<DeviceExtension::IDeviceOperationExtension> m_deviceOperationExtension;
};
