// Device events: the callback every manager of a remote client calls, on the device library's
// threads and under its locks. It uses only its own context and the send lock.
#include <mutex>

#include "ClientLib/HidManagerRemoteClient.h"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "HidManagerRemoteClientDetail.h"
#include "RemoteProtocol/DeviceCallbackParams.h"

HidManagerRemoteClient::DeviceCallbackParam::DeviceCallbackParam(HidManagerRemoteClient* client,
                                                                 uint32_t clientId,
                                                                 uint32_t clientChannelId)
    : m_Client(client), m_ClientId(clientId), m_ClientChannelId(clientChannelId) {}

void HidManagerRemoteClient::DeviceCallbackParam::SetDeviceInfoOnConnect(bool enabled) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_DeviceInfoOnConnect = enabled;
}

bool HidManagerRemoteClient::DeviceCallbackParam::DeviceInfoOnConnect() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_DeviceInfoOnConnect;
}

void HidManagerRemoteClient::DeviceCallbackParam::SetDriveRedirectionServerPath(
    const std::string& path) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_DriveRedirectionServerPath = path;
}

std::string HidManagerRemoteClient::DeviceCallbackParam::DriveRedirectionServerPath() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_DriveRedirectionServerPath;
}

void HidManagerRemoteClient::DeviceCallbackParam::Detach() {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Client = nullptr;
}

bool HidManagerRemoteClient::DeviceCallbackParam::SendDeviceEvent(uint32_t devInstance,
                                                                  uint32_t devId, uint32_t uMsg,
                                                                  uint64_t dwParam1,
                                                                  uint64_t dwParam2) {
  // Held through the send: Detach() must not return while this event may still reach the
  // client. Never held while anything else waits for the dictionary lock.
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Client == nullptr) {
    KVX_LOG_ERROR_CODE(m_ClientId, "ClientId not found");
    return false;
  }
  RemoteProtocol::DeviceEventClientState state;
  state.deviceInfoOnConnect = m_DeviceInfoOnConnect;
  state.driveRedirectionPath = m_DriveRedirectionServerPath.c_str();
  RemoteProtocol::DeviceCallbackParams params =
      RemoteProtocol::BuildDeviceCallbackParams(devInstance, devId, uMsg, dwParam1, dwParam2, state);

  KVX_LOG_VALUE("params.devInstance", "%u", params.devInstance);
  KVX_LOG_VALUE("params.devId", "0x%08X", params.devId);
  KVX_LOG_VALUE("params.uMsg", "%u", params.uMsg);
  KVX_LOG_VALUE("params.dwParam1", "%I64u", static_cast<unsigned long long>(params.dwParam1));
  KVX_LOG_VALUE("params.dwParam2", "%I64u", static_cast<unsigned long long>(params.dwParam2));
  KVX_LOG_VALUE("params.StringParamReplaceWhichParam", "%u",
                params.StringParamReplaceWhichParam);
  if (params.StringParamReplaceWhichParam != RemoteProtocol::kStringParamNone) {
    char text[RemoteProtocol::kStringParamSize + 1] = {};
    for (uint32_t i = 0; i < RemoteProtocol::kStringParamSize && params.StringParam[i]; ++i) {
      text[i] = params.StringParam[i];
    }
    KVX_LOG_VALUE("params.StringParam", "%s", text);
  }

  // Built in place: an event allocates nothing of its own on the device's thread.
  const RemoteProtocol::DeviceEventMessage message = RemoteProtocol::MakeDeviceEventMessage(params);
  return m_Client->SendToServer(m_ClientId, m_ClientChannelId,
                                reinterpret_cast<const uint8_t*>(&message), sizeof(message));
}

uint64_t HidManagerRemoteClient::DeviceCallback(uint32_t devInstance, uint32_t devId,
                                                uint32_t uMsg, uint64_t dwParam1,
                                                uint64_t dwParam2, uint64_t context) {
  // The device library's thread goes on whatever happened to this event.
  GuardedCall(KVX_GUARD_SITE("HidManagerRemoteClient::DeviceCallback failed"), [&] {
    KVX_TRACE("HidManagerRemoteClient::DeviceCallback");
    KVX_LOG_PARAM("devInstance", "%u", devInstance);
    KVX_LOG_PARAM("devId", "0x%08X", devId);
    KVX_LOG_PARAM("uMsg", "%u", uMsg);
    KVX_LOG_PARAM("dwParam1", "%I64u", static_cast<unsigned long long>(dwParam1));
    KVX_LOG_PARAM("dwParam2", "%I64u", static_cast<unsigned long long>(dwParam2));
    auto* param = reinterpret_cast<DeviceCallbackParam*>(static_cast<uintptr_t>(context));
    if (param == nullptr) {
      // Only a manager that lost the context it was opened with calls like this.
      KVX_LOG_ERROR("", "device event without callback context: not sent");
      return;
    }
    KVX_LOG_PARAM("pParam->ClientId", "%u", param->ClientId());
    if (!param->SendDeviceEvent(devInstance, devId, uMsg, dwParam1, dwParam2)) {
      KVX_LOG_ERROR("", "Write failed in HidManagerRemoteClient::DeviceCallback");
    }
  });
  return 0;
}
