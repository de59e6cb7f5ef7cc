// The device-operation extension of a HID manager that reaches its devices through the remote
// protocol. A client end that offers the extension gets its requests (430-433, 437 for the
// client's text); an older one gets the ordinary interface calls the local extension builds
// the same results from, each its own request through the server.
//
// After a combined microphone initialisation the HID-manager wrapper is told whether device
// information comes with each arrival, so that it can replay the setting on its next manager.
//
// No state of its own: every call runs on the caller's thread through the server's request
// path, one request at a time. Answers that do not hold together give 11 (or "<unknown>" for
// the client's text), never a read past the bytes that arrived.
#pragma once

#include <cstdint>
#include <string>

#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"

class HidManagerRemoteServer;
class IDeviceInfoSettingSink;

class RemoteDeviceOperationExtensionServer : public DeviceExtension::IDeviceOperationExtension {
 public:
  // Neither is owned; the wrapper is null when the server is no wrapper's inner manager.
  RemoteDeviceOperationExtensionServer(HidManagerRemoteServer* server,
                                       IDeviceInfoSettingSink* wrapper);

  HidManagerError GetDeviceInfoFromIndex(uint32_t index,
                                         DeviceExtension::DeviceInfoExtended& out) override;
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId,
                                      DeviceExtension::DeviceInfoExtended& out) override;
  HidManagerError GetKRTSettingsExtended(uint32_t hidDevId,
                                         DeviceExtension::KRTSettingsExtended& out) override;
  DeviceExtension::CombinedInitializationResult TessalineCombinedInitialization() override;
  std::wstring GetClientInfo() override;

 private:
  bool ExtensionOffered() const;
  HidManagerError GetDeviceInfo(uint16_t methodId, uint32_t argument,
                                DeviceExtension::DeviceInfoExtended& out);
  DeviceExtension::CombinedInitializationResult RemoteCombinedInitialization();

  HidManagerRemoteServer* const m_server;
  IDeviceInfoSettingSink* const m_wrapper;
  DeviceExtension::LocalDeviceOperationExtension m_local;  // over the server, for older clients
};
