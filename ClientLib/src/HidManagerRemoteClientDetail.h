// The remote client's inner classes, shared by its source files.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClientLib/HidManagerRemoteClient.h"
#include "ClientLib/IRemoteFileOperations.h"
#include "ClientLib/IRemoteMethodClient.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"

// What the device callback of one remote client needs, kept apart from the dictionary so that
// events never wait for the dictionary lock. Its own small lock guards every field; while an
// event is being sent the lock stays held, so Detach() returns only when no event of this
// context is still on its way to the channel.
class HidManagerRemoteClient::DeviceCallbackParam {
 public:
  DeviceCallbackParam(HidManagerRemoteClient* client, uint32_t clientId,
                      uint32_t clientChannelId);

  DeviceCallbackParam(const DeviceCallbackParam&) = delete;
  DeviceCallbackParam& operator=(const DeviceCallbackParam&) = delete;

  uint32_t ClientId() const { return m_ClientId; }

  void SetDeviceInfoOnConnect(bool enabled);
  bool DeviceInfoOnConnect() const;
  void SetDriveRedirectionServerPath(const std::string& path);
  std::string DriveRedirectionServerPath() const;

  // From now on events of this context are not sent ("ClientId not found"). Waits for an event
  // that is being sent right now.
  void Detach();

  // Builds the event message of one callback call and sends it while the context is attached.
  // False when detached or when the write failed (each logged).
  bool SendDeviceEvent(uint32_t devInstance, uint32_t devId, uint32_t uMsg, uint64_t dwParam1,
                       uint64_t dwParam2);

 private:
  mutable std::mutex m_Lock;
  HidManagerRemoteClient* m_Client;  // null once detached
  const uint32_t m_ClientId;
  const uint32_t m_ClientChannelId;
  bool m_DeviceInfoOnConnect = false;
  std::string m_DriveRedirectionServerPath;
};

// One remote client's state. Destroyed outside the dictionary lock: its manager may raise
// removal events while it shuts down, which find the context detached.
class HidManagerRemoteClient::ClientInstanceDescriptior {
 public:
  ClientInstanceDescriptior(std::shared_ptr<DeviceCallbackParam> callbackParam,
                            uint32_t clientChannelId);
  // Releases the file-operation client, then the manager, then the callback context.
  ~ClientInstanceDescriptior();

  ClientInstanceDescriptior(const ClientInstanceDescriptior&) = delete;
  ClientInstanceDescriptior& operator=(const ClientInstanceDescriptior&) = delete;

  // Takes over a manager built for this descriptor. The stored pointer co-owns the callback
  // context, so the context is freed only after the last holder of the manager let go and the
  // manager is destroyed.
  void AdoptHidManager(std::shared_ptr<CHidManagerBase> manager);

  const std::shared_ptr<CHidManagerBase>& HidManager() const { return m_HidManager; }
  DeviceCallbackParam& CallbackParam() const { return *m_CallbackParam; }
  uint32_t ClientChannelId() const { return m_ClientChannelId; }

  IRemoteFileOperations* FileOperationClient() const { return m_FileOperationClient.get(); }
  void ReplaceFileOperationClient();
  void DropFileOperationClient() { m_FileOperationClient.reset(); }

 private:
  std::shared_ptr<CHidManagerBase> m_HidManager;
  std::shared_ptr<DeviceCallbackParam> m_CallbackParam;
  std::unique_ptr<IRemoteFileOperations> m_FileOperationClient;
  const uint32_t m_ClientChannelId;
};

// The file-operation client of a remote client's recorder drives over its manager, or null
// while the plug-in has none.
std::unique_ptr<IRemoteFileOperations> CreateRemoteFileOperationClient(
    const std::shared_ptr<CHidManagerBase>& manager);

// Receives a firmware image piece by piece for whichever remote client sends it and hands it,
// checked by size and SHA-1 digest, to a HID manager. Runs under the dictionary lock.
class HidManagerRemoteClient::FirmwareUpgrade {
 public:
  uint32_t Begin(const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start& start);
  uint32_t AddChunk(CHidManagerBase& manager, uint32_t hidDevId,
                    const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk& chunk);
  // Back to idle; the image is freed.
  void Reset();

  bool IsRunning() const { return m_Running; }

 private:
  bool m_Running = false;
  RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start m_Start{};
  std::vector<uint8_t> m_Image;
  uint32_t m_BytesReceived = 0;
};

// The remote client as the method table sees it while one request of one remote client is
// dispatched (under the dictionary lock).
class HidManagerRemoteClient::MethodSession : public IRemoteMethodClient {
 public:
  MethodSession(HidManagerRemoteClient& client, ClientInstanceDescriptior& descriptor,
                uint32_t clientId);

  bool SendResponse(uint32_t clientId, const uint8_t* data, uint32_t size) override;
  uint32_t OpenHidManager(uint32_t clientId, const RemoteOpenRequest& request) override;
  uint32_t CloseHidManager(uint32_t clientId, uint32_t hidDevId) override;
  std::string DriveRedirectionServerPath(uint32_t clientId) override;
  void SetDeviceInfoOnConnect(uint32_t clientId, bool enabled) override;
  uint32_t FirmwareUpgradeBegin(
      const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start& start) override;
  uint32_t FirmwareUpgradeAddChunk(
      CHidManagerBase& manager, uint32_t hidDevId,
      const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk& chunk) override;
  IRemoteFileOperations* FileOperations(uint32_t clientId) override;
  RemoteRawAnswer ExtensionGetDeviceInfo(CHidManagerBase& manager, bool byIndex,
                                         uint32_t selector) override;
  uint32_t ExtensionGetKRTSettingsExtended(CHidManagerBase& manager, uint32_t hidDevId,
                                           RemoteProtocol::KRTSettingsExtended& settings) override;
  RemoteRawAnswer ExtensionCombinedInitialization(CHidManagerBase& manager) override;
  std::wstring ClientInfoText() override;

 private:
  // The hooks serve only the remote client whose request is being dispatched.
  void CheckClientId(uint32_t clientId) const;

  HidManagerRemoteClient& m_Client;
  ClientInstanceDescriptior& m_Descriptor;
  const uint32_t m_ClientId;
};
