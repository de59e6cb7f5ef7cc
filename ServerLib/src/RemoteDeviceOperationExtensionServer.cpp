#include "ServerLib/RemoteDeviceOperationExtensionServer.h"

#include <optional>
#include <vector>

#include "CommonLib/Log.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "ServerLib/IDeviceInfoSettingSink.h"
#include "ServerLib/Remote/ClientProtocolGeneration.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"
#include "ServerLib/Remote/RemoteExtensionAnswers.h"
#include "ServerLib/Remote/RemoteRequestForm.h"
#include "ServerLib/Remote/RemoteResponseReader.h"

namespace Method = RemoteProtocol::Method;
using DeviceExtension::CombinedInitializationResult;
using DeviceExtension::DeviceInfoExtended;
using DeviceExtension::LocalDeviceOperationExtension;

namespace {

constexpr uint16_t kGetDeviceInfoFromIndex = 430;
constexpr uint16_t kGetDeviceInfoFromId = 431;
constexpr uint16_t kCombinedInitialization = 433;
const wchar_t kUnknownClient[] = L"<unknown>";

// One raw request {400, 6, id, selector} and its answer behind the head. A request that could
// not be written or got no answer has no data and code 0, which its callers turn into 11.
ServerRemote::RawAnswer CallRaw(HidManagerRemoteServer& server, uint16_t methodId,
                                uint32_t selector) {
  KVX_TRACE("HidManagerRemoteServer::ImplementRaw<>::Call");
  KVX_LOG_VALUE("methodId", "%u", methodId);
  KVX_LOG_VALUE("hidDevIdOrIndex", "%u", selector);
  const ServerRemote::RemoteRequest request =
      ServerRemote::BuildContainerRequest(methodId, selector, nullptr, 0);
  if (!request.Ready()) {
    KVX_LOG_ERROR("", "Message too big in HidManagerRemoteServer::ImplementRaw<>::Call");
    return {};
  }
  const std::optional<std::vector<uint8_t>> response = server.SendMessageAndWaitForResponse(
      methodId, request.bytes.data(), static_cast<uint32_t>(request.bytes.size()));
  if (!response) {
    KVX_LOG_ERROR("", "WriteMessageAndWaitForResponse failed in "
                      "HidManagerRemoteServer::ImplementRaw<>::Call");
    return {};
  }
  return ServerRemote::ReadRawAnswer(methodId, response->data(), response->size());
}

// A request of the row with the selector and its fixed-size answer read into `result`; 11 when
// the request could not be written or no answer came.
template <typename Row>
HidManagerError CallFunction(HidManagerRemoteServer& server, uint32_t selector,
                             typename Row::ResultType& result) {
  const ServerRemote::RemoteRequest request = ServerRemote::BuildRemoteRequest<Row>(selector);
  if (!request.Ready()) return request.status;
  const std::optional<std::vector<uint8_t>> response = server.SendMessageAndWaitForResponse(
      request.methodId, request.bytes.data(), static_cast<uint32_t>(request.bytes.size()));
  if (!response) {
    KVX_LOG_ERROR("", "WriteMessageAndWaitForResponse failed in ImplementRemoteFunction::Call");
    return ERR_FAILURE;
  }
  return ServerRemote::RemoteResponseReader<Row>::Read(response->data(), response->size(),
                                                        result);
}

}  // namespace

RemoteDeviceOperationExtensionServer::RemoteDeviceOperationExtensionServer(
    std::weak_ptr<HidManagerRemoteServer> server, std::shared_ptr<IDeviceInfoSettingSink> wrapper)
    : m_server(std::move(server)), m_wrapper(std::move(wrapper)) {}

std::shared_ptr<HidManagerRemoteServer> RemoteDeviceOperationExtensionServer::LockServer() const {
  std::shared_ptr<HidManagerRemoteServer> server = m_server.lock();
  if (!server) KVX_LOG_ERROR("", "the remote server is gone in RemoteDeviceOperationExtensionServer");
  return server;
}

bool RemoteDeviceOperationExtensionServer::ExtensionOffered(HidManagerRemoteServer& server) {
  return ServerRemote::ClientOffers(ServerRemote::ClientCapability::DeviceOperationExtension,
                                    server.ClientProtocol());
}

HidManagerError RemoteDeviceOperationExtensionServer::GetDeviceInfoFromIndex(
    uint32_t index, DeviceInfoExtended& out) {
  KVX_TRACE("RemoteDeviceOperationExtensionServer::GetDeviceInfoFromIndex");
  KVX_LOG_PARAM("index", "%u", index);
  const std::shared_ptr<HidManagerRemoteServer> server = LockServer();
  if (!server) return ERR_FAILURE;
  if (!ExtensionOffered(*server)) return LocalDeviceOperationExtension(server.get()).GetDeviceInfoFromIndex(index, out);
  return GetDeviceInfo(*server, kGetDeviceInfoFromIndex, index, out);
}

HidManagerError RemoteDeviceOperationExtensionServer::GetDeviceInfoFromId(
    uint32_t hidDevId, DeviceInfoExtended& out) {
  KVX_TRACE("RemoteDeviceOperationExtensionServer::GetDeviceInfoFromId");
  KVX_LOG_PARAM("hidDevId", "%u", hidDevId);
  const std::shared_ptr<HidManagerRemoteServer> server = LockServer();
  if (!server) return ERR_FAILURE;
  if (!ExtensionOffered(*server)) return LocalDeviceOperationExtension(server.get()).GetDeviceInfoFromId(hidDevId, out);
  return GetDeviceInfo(*server, kGetDeviceInfoFromId, hidDevId, out);
}

HidManagerError RemoteDeviceOperationExtensionServer::GetDeviceInfo(HidManagerRemoteServer& server,
                                                                    uint16_t methodId,
                                                                    uint32_t argument,
                                                                    DeviceInfoExtended& out) {
  KVX_TRACE("RemoteDeviceOperationExtensionServer::GetDeviceInfo");
  KVX_LOG_PARAM("methodId", "%u", methodId);
  KVX_LOG_PARAM("argument", "%u", argument);
  const ServerRemote::RawAnswer answer = CallRaw(server, methodId, argument);
  if (answer.code != ERR_NONE) {
    KVX_LOG_ERROR_CODE(answer.code, "failed to read response in "
                                    "RemoteDeviceOperationExtensionServer::GetDeviceInfo");
    return answer.code;
  }
  if (!answer.data) {
    KVX_LOG_ERROR("", "failed to read response in "
                      "RemoteDeviceOperationExtensionServer::GetDeviceInfo");
    return ERR_FAILURE;
  }
  const std::optional<DeviceInfoExtended> record =
      ServerRemote::DeviceInfoExtendedToLocal(answer.data->data(), answer.data->size());
  if (!record) {
    KVX_LOG_ERROR("", "failed to parse response in "
                      "RemoteDeviceOperationExtensionServer::GetDeviceInfo");
    return ERR_FAILURE;
  }
  out = *record;
  return ERR_NONE;
}

HidManagerError RemoteDeviceOperationExtensionServer::GetKRTSettingsExtended(
    uint32_t hidDevId, DeviceExtension::KRTSettingsExtended& out) {
  KVX_TRACE("RemoteDeviceOperationExtensionServer::GetKRTSettingsExtended");
  KVX_LOG_PARAM("hidDevId", "%u", hidDevId);
  const std::shared_ptr<HidManagerRemoteServer> server = LockServer();
  if (!server) return ERR_FAILURE;
  if (!ExtensionOffered(*server)) {
    return LocalDeviceOperationExtension(server.get()).GetKRTSettingsExtended(hidDevId, out);
  }
  return CallFunction<Method::ExtensionGetKRTSettingsExtended>(*server, hidDevId, out);
}

CombinedInitializationResult RemoteDeviceOperationExtensionServer::TessalineCombinedInitialization() {
  KVX_TRACE("RemoteDeviceOperationExtensionServer::TessalineCombinedInitialization");
  CombinedInitializationResult result;
  const std::shared_ptr<HidManagerRemoteServer> server = LockServer();
  if (!server) {
    result.result = ERR_FAILURE;
    return result;
  }
  if (ExtensionOffered(*server)) {
    const ServerRemote::RawAnswer answer = CallRaw(*server, kCombinedInitialization, 0);
    if (answer.code != ERR_NONE || !answer.data) {
      KVX_LOG_ERROR_CODE(answer.code, "failed to read response in "
                                      "RemoteDeviceOperationExtensionServer::"
                                      "TessalineCombinedInitialization");
      // A failed extension call leaves the wrapper's saved setting as it was.
      result.result = answer.code != ERR_NONE ? answer.code : ERR_FAILURE;
      return result;
    }
    std::optional<CombinedInitializationResult> read =
        ServerRemote::CombinedInitializationToLocal(answer.data->data(), answer.data->size());
    if (!read) {
      KVX_LOG_ERROR("", "failed to parse response in "
                        "RemoteDeviceOperationExtensionServer::TessalineCombinedInitialization");
      result.result = ERR_FAILURE;
      return result;
    }
    result = std::move(*read);
  } else {
    result = LocalDeviceOperationExtension(server.get()).TessalineCombinedInitialization();
  }
  if (m_wrapper != nullptr) {
    m_wrapper->SetState_EnableDeviceConnectedWithDeviceInfo(result.descriptionsRead);
  }
  return result;
}

std::wstring RemoteDeviceOperationExtensionServer::GetClientInfo() {
  KVX_TRACE("RemoteDeviceOperationExtensionServer::GetClientInfo");
  const std::shared_ptr<HidManagerRemoteServer> server = LockServer();
  if (!server) return kUnknownClient;
  if (!ServerRemote::ClientOffers(ServerRemote::ClientCapability::ClientInfo,
                                  server->ClientProtocol())) {
    KVX_LOG_INFO("remote client does not support GetClientInfo");
    return kUnknownClient;
  }
  RemoteProtocol::GetClientInfoResponse answer{};
  const HidManagerError status = CallFunction<Method::GetClientInfo>(*server, 0, answer);
  if (status != ERR_NONE) {
    KVX_LOG_ERROR_CODE(status, "failed to read response in "
                               "RemoteDeviceOperationExtensionServer::GetClientInfo");
    return kUnknownClient;
  }
  const std::optional<std::u16string> text = ServerRemote::ClientInfoText(answer);
  if (!text) return kUnknownClient;
  std::wstring clientInfo(text->begin(), text->end());
  KVX_LOG_VALUE("clientInfo", "%S", clientInfo.c_str());
  return clientInfo;
}
