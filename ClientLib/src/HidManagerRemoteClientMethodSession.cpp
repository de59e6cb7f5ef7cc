// The steps of the method table that touch the remote client's descriptor, for one request.
#include <windows.h>

#include <stdexcept>

#include "ClientLib/HidManagerRemoteClient.h"
#include "CommonLib/WindowsAPI.h"
#include "DeviceExtensionLib/LocalDeviceOperationExtension.h"
#include "DeviceExtensionLib/RemoteDeviceInfoExtendedT.h"
#include "DeviceExtensionLib/RemoteTessalineCombinedInitializationResult.h"
#include "HidManagerRemoteClientDetail.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "kvxusblb/HidManagerBase.h"

HidManagerRemoteClient::MethodSession::MethodSession(HidManagerRemoteClient& client,
                                                     ClientInstanceDescriptior& descriptor,
                                                     uint32_t clientId)
    : m_Client(client), m_Descriptor(descriptor), m_ClientId(clientId) {}

void HidManagerRemoteClient::MethodSession::CheckClientId(uint32_t clientId) const {
  if (clientId != m_ClientId) {
    throw std::logic_error("method step for a remote client other than the request's");
  }
}

bool HidManagerRemoteClient::MethodSession::SendResponse(uint32_t clientId, const uint8_t* data,
                                                         uint32_t size) {
  CheckClientId(clientId);
  return m_Client.SendToServer(clientId, data, size);
}

uint32_t HidManagerRemoteClient::MethodSession::OpenHidManager(uint32_t clientId,
                                                               const RemoteOpenRequest& request) {
  CheckClientId(clientId);
  const bool plainOpen = request.methodId == ToWire(HidManagerRemoteMethodId::Open);
  const uint32_t orvelloSupport = plainOpen ? 1 : request.orvelloSupport;
  DeviceCallbackParam& context = m_Descriptor.CallbackParam();
  context.SetDriveRedirectionServerPath(
      m_Client.InitializeDriveRedirectionServerPath(orvelloSupport));

  if (!plainOpen) m_Descriptor.ReplaceFileOperationClient();
  // The copy keeps the manager alive through Open, which may raise connect events on this
  // thread; they reach DeviceCallback without any lock of ours held but the dictionary's.
  std::shared_ptr<CHidManagerBase> manager = m_Descriptor.HidManager();
  uint32_t status = manager->Open(
      request.hidDevId, reinterpret_cast<uint64_t>(&HidManagerRemoteClient::DeviceCallback),
      ::GetModuleHandleW(nullptr), request.bOlympusSupport,
      reinterpret_cast<uint64_t>(&context), static_cast<OrvelloSupport>(orvelloSupport),
      static_cast<QuenmarkSupport>(request.quenmarkSupport),
      static_cast<Dolvane4Support>(request.dolvane4Support));
  if (plainOpen) m_Descriptor.ReplaceFileOperationClient();
  return status;
}

uint32_t HidManagerRemoteClient::MethodSession::CloseHidManager(uint32_t clientId,
                                                                uint32_t hidDevId) {
  CheckClientId(clientId);
  std::shared_ptr<CHidManagerBase> manager = m_Descriptor.HidManager();
  uint32_t status = manager->Close(hidDevId);
  m_Descriptor.DropFileOperationClient();
  return status;
}

std::string HidManagerRemoteClient::MethodSession::DriveRedirectionServerPath(uint32_t clientId) {
  CheckClientId(clientId);
  return m_Descriptor.CallbackParam().DriveRedirectionServerPath();
}

void HidManagerRemoteClient::MethodSession::SetDeviceInfoOnConnect(uint32_t clientId,
                                                                   bool enabled) {
  CheckClientId(clientId);
  m_Descriptor.CallbackParam().SetDeviceInfoOnConnect(enabled);
}

uint32_t HidManagerRemoteClient::MethodSession::FirmwareUpgradeBegin(
    const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start& start) {
  return m_Client.m_FirmwareUpgrade->Begin(start);
}

uint32_t HidManagerRemoteClient::MethodSession::FirmwareUpgradeAddChunk(
    CHidManagerBase& manager, uint32_t hidDevId,
    const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk& chunk) {
  return m_Client.m_FirmwareUpgrade->AddChunk(manager, hidDevId, chunk);
}

IRemoteFileOperations* HidManagerRemoteClient::MethodSession::FileOperations(uint32_t clientId) {
  CheckClientId(clientId);
  return m_Descriptor.FileOperationClient();
}

// The extension methods run a local extension over the request's manager; a failed lookup
// still answers the whole record, zero-built.
RemoteRawAnswer HidManagerRemoteClient::MethodSession::ExtensionGetDeviceInfo(
    CHidManagerBase& manager, bool byIndex, uint32_t selector) {
  DeviceExtension::LocalDeviceOperationExtension extension(&manager);
  DeviceExtension::DeviceInfoExtended record{};
  const HidManagerError status = byIndex ? extension.GetDeviceInfoFromIndex(selector, record)
                                         : extension.GetDeviceInfoFromId(selector, record);
  return RemoteRawAnswer{status, DeviceExtension::RemoteDeviceInfoExtended::ToRemote(record)};
}

uint32_t HidManagerRemoteClient::MethodSession::ExtensionGetKRTSettingsExtended(
    CHidManagerBase& manager, uint32_t hidDevId, RemoteProtocol::KRTSettingsExtended& settings) {
  DeviceExtension::LocalDeviceOperationExtension extension(&manager);
  return extension.GetKRTSettingsExtended(hidDevId, settings);
}

RemoteRawAnswer HidManagerRemoteClient::MethodSession::ExtensionCombinedInitialization(
    CHidManagerBase& manager) {
  DeviceExtension::LocalDeviceOperationExtension extension(&manager);
  const DeviceExtension::CombinedInitializationResult combined =
      extension.TessalineCombinedInitialization();
  return RemoteRawAnswer{combined.result,
                         DeviceExtension::RemoteTessalineCombinedInitializationResult::ToRemote(
                             combined)};
}

std::wstring HidManagerRemoteClient::MethodSession::ClientInfoText() {
  return WindowsAPI::GetFormattedWindowsVersion();
}
