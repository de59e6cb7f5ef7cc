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
#include <memory>
#include <string>

#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"

class HidManagerRemoteServer;
class IDeviceInfoSettingSink;

class RemoteDeviceOperationExtensionServer : public DeviceExtension::IDeviceOperationExtension {
 public:
  // The server is watched, not owned: it goes with its manager set (a switch of the wrapper, the
  // caller's delete), and a call after that, or one a switch overtakes, answers 11 (or
  // "<unknown>") instead of reaching a freed server. Owning it would also close a cycle, since
  // the server holds the expansion that holds this extension. The wrapper is empty when the
  // server is no wrapper's inner manager.
  RemoteDeviceOperationExtensionServer(std::weak_ptr<HidManagerRemoteServer> server,
                                       std::shared_ptr<IDeviceInfoSettingSink> wrapper);

  HidManagerError GetDeviceInfoFromIndex(uint32_t index,
                                         DeviceExtension::DeviceInfoExtended& out) override;
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId,
                                      DeviceExtension::DeviceInfoExtended& out) override;
  HidManagerError GetKRTSettingsExtended(uint32_t hidDevId,
                                         DeviceExtension::KRTSettingsExtended& out) override;
  DeviceExtension::CombinedInitializationResult TessalineCombinedInitialization() override;
  std::wstring GetClientInfo() override;

 private:
  std::shared_ptr<HidManagerRemoteServer> LockServer() const;
  static bool ExtensionOffered(HidManagerRemoteServer& server);
  HidManagerError GetDeviceInfo(HidManagerRemoteServer& server, uint16_t methodId,
                                uint32_t argument, DeviceExtension::DeviceInfoExtended& out);

  const std::weak_ptr<HidManagerRemoteServer> m_server;
  const std::shared_ptr<IDeviceInfoSettingSink> m_wrapper;
};
