// Construction, message processing, the handshake and the remote clients' descriptors.
#include "ClientLib/HidManagerRemoteClient.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "ClientLib/HidManagerCreator.h"
#include "ClientLib/MiddleLayerManagerCreator.h"
#include "ClientLib/RemoteMethodDispatch.h"
#include "CommonLib/ChannelTable.h"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "CommonLib/Registry.h"
#include "HidManagerRemoteClientDetail.h"
#include "RemoteProtocol/IncomingMessage.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"
#include "kvxusblb/HidManagerBase.h"

namespace {

bool AnswersInContainer(RemoteMethodKind kind) {
  return kind != RemoteMethodKind::ActionPlain && kind != RemoteMethodKind::FunctionPlain;
}

// The content of a method's answer when it fails: its fixed-size record, or the count 0 of a
// list of records; nothing for an action or raw bytes.
size_t RefusedContentSize(const RemoteMethodInfo& method) {
  if (method.kind == RemoteMethodKind::VectorResponse) return sizeof(uint32_t);
  return method.responseSize;
}

bool ReadDoubleHopMiddleLayer() {
  Registry redirection(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvane Zevavu\\Redirection",
                       KEY_WOW64_64KEY);
  return redirection.GetNumber(L"DoubleHopMiddleLayer", 0) != 0;
}

}  // namespace

HidManagerRemoteClient::HidManagerRemoteClient(std::optional<uint64_t> participantContextId)
    : m_AllowCoherenceMode(participantContextId.has_value()),
      m_ParticipantContextId(participantContextId),
      m_KRTServerPathValueName(L"KRT Server Path"),
      m_FirmwareUpgrade(std::make_unique<FirmwareUpgrade>()) {
  KVX_TRACE("HidManagerRemoteClient::HidManagerRemoteClient");
  KVX_LOG_VALUE("_AllowCoherenceMode", "%s", m_AllowCoherenceMode ? "true" : "false");
  if (m_ParticipantContextId) {
    KVX_LOG_VALUE("_ParticipantContextId", "%I64u",
                  static_cast<unsigned long long>(*m_ParticipantContextId));
  }
  m_DoubleHopMiddleLayer = ReadDoubleHopMiddleLayer();
}

HidManagerRemoteClient::~HidManagerRemoteClient() {
  KVX_TRACE("HidManagerRemoteClient::~HidManagerRemoteClient");
  StopSending();
  GuardedCall(KVX_GUARD_SITE("HidManagerRemoteClient::~HidManagerRemoteClient failed"), [&] {
    Dictionary doomed;
    {
      std::lock_guard<std::recursive_mutex> lock(m_DictionaryLock);
      doomed = TakeAllDescriptors();
      m_FirmwareUpgrade->Reset();
    }
    doomed.clear();
  });
}

bool HidManagerRemoteClient::ProcessMessageFromRemoteServer(uint32_t /*clientChannelId*/,
                                                            const uint8_t* data, uint32_t size) {
  return GuardedCall(KVX_GUARD_SITE("HidManagerRemoteClient::ProcessMessageFromRemoteServer failed"),
                     false, [&] {
                       KVX_TRACE("HidManagerRemoteClient::ProcessMessageFromRemoteServer");
                       KVX_LOG_PARAM("bufferSize", "%u", size);
                       return ProcessIncoming(RemoteProtocol::ReadIncomingMessage(data, size));
                     });
}

bool HidManagerRemoteClient::ProcessIncoming(const RemoteProtocol::IncomingMessage& incoming) {
  switch (incoming.kind) {
    case RemoteProtocol::IncomingMessageKind::Probe:
      return true;
    case RemoteProtocol::IncomingMessageKind::Malformed:
      return SendToServer(incoming.replyClientId, CURRENT_CHANNEL_INDEX,
                          incoming.replyPayload.data(),
                          static_cast<uint32_t>(incoming.replyPayload.size()));
    case RemoteProtocol::IncomingMessageKind::Handshake:
      // Whatever the version, the far side starts over: nothing of the earlier session
      // survives, and the reply goes out even on a mismatch.
      DropAllDescriptors();
      return SendToServer(incoming.replyClientId, CURRENT_CHANNEL_INDEX,
                          incoming.replyPayload.data(),
                          static_cast<uint32_t>(incoming.replyPayload.size()));
    case RemoteProtocol::IncomingMessageKind::Request:
      return ProcessRequest(incoming.request);
  }
  return false;
}

bool HidManagerRemoteClient::ProcessRequest(const RemoteProtocol::DecodedRequest& request) {
  // Held until the response is sent, so the requests of all remote clients and the
  // maintenance calls of the channel layer run one at a time.
  std::lock_guard<std::recursive_mutex> lock(m_DictionaryLock);
  std::shared_ptr<ClientInstanceDescriptior> descriptor = CheckAndCreateHidManager(request.clientId);
  if (!descriptor) return AnswerTooManyClients(request);

  // The copy keeps the manager alive at least until the operation returns.
  std::shared_ptr<CHidManagerBase> manager = descriptor->HidManager();
  KVX_LOG_VALUE("pHidManager", "%p", static_cast<void*>(manager.get()));
  MethodSession session(*this, *descriptor, request.clientId);
  return DispatchRemoteMethod(session, *manager, request);
}

bool HidManagerRemoteClient::AnswerTooManyClients(const RemoteProtocol::DecodedRequest& request) {
  using namespace RemoteProtocol;
  KVX_LOG_ERROR_CODE(request.clientId, "too many remote clients: request refused");
  // Refused like any other failure of the method: {id, 11} and its content zeroed, in a
  // container when the method answers in one, so that the remote side reads a whole record.
  const RemoteMethodInfo* method = FindRemoteMethod(request.methodId);
  const bool wrapped = method ? AnswersInContainer(method->kind) : request.wrapped;
  const size_t contentSize = method ? RefusedContentSize(*method) : 0;
  const size_t containerHeadSize = wrapped ? kMessageHeadSize : 0;
  std::vector<uint8_t> answer(containerHeadSize + kMessageHeadSize + contentSize, 0);
  if (wrapped) {
    WriteWire(answer.data(), RemoteContainerMessage::kMethodId);
    WriteWire(answer.data() + sizeof(uint16_t),
              static_cast<uint32_t>(kMessageHeadSize + contentSize));
  }
  WriteWire(answer.data() + containerHeadSize, request.methodId);
  WriteWire(answer.data() + containerHeadSize + sizeof(uint16_t), kResultFailure);
  return SendToServer(request.clientId, CURRENT_CHANNEL_INDEX, answer.data(),
                      static_cast<uint32_t>(answer.size()));
}

std::shared_ptr<HidManagerRemoteClient::ClientInstanceDescriptior>
HidManagerRemoteClient::CheckAndCreateHidManager(uint32_t clientId) {
  KVX_TRACE("HidManagerRemoteClient::CheckAndCreateHidManager");
  KVX_LOG_PARAM("clientId", "%u", clientId);
  KVX_LOG_PARAM("clientChannelId", "%u", CURRENT_CHANNEL_INDEX);
  std::lock_guard<std::recursive_mutex> lock(m_DictionaryLock);
  auto found = m_ClientDictionary.find(clientId);
  if (found != m_ClientDictionary.end()) return found->second;
  if (m_ClientDictionary.size() >= kMaxClients) return nullptr;

  KVX_LOG_INFO("creating new HidManager");
  auto descriptor = std::make_shared<ClientInstanceDescriptior>(
      std::make_shared<DeviceCallbackParam>(this, clientId, CURRENT_CHANNEL_INDEX),
      CURRENT_CHANNEL_INDEX);
  // A failure throws: nothing is inserted and the next message of this id tries again.
  CreateHidManager(*descriptor);
  m_ClientDictionary.emplace(clientId, descriptor);
  return descriptor;
}

void HidManagerRemoteClient::CreateHidManager(ClientInstanceDescriptior& descriptor) {
  KVX_TRACE("HidManagerRemoteClient::CreateHidManager");
  KVX_LOG_VALUE("_DoubleHopMiddleLayer", "%s", m_DoubleHopMiddleLayer ? "true" : "false");
  // As the middle layer of a double hop the devices are those of the next hop, reached through
  // the server library; otherwise they are this machine's own.
  std::shared_ptr<CHidManagerBase> manager =
      m_DoubleHopMiddleLayer
          ? MiddleLayerManagerCreator::Create()
          : HidManagerCreator::Create(m_AllowCoherenceMode, m_ParticipantContextId);
  if (!manager) throw std::runtime_error("no HID manager could be created");
  descriptor.AdoptHidManager(std::move(manager));
}

void HidManagerRemoteClient::StopOnAllDevices() {
  GuardedCall(KVX_GUARD_SITE("HidManagerRemoteClient::StopOnAllDevices failed"), [&] {
    KVX_TRACE("HidManagerRemoteClient::StopOnAllDevices");
    std::lock_guard<std::recursive_mutex> lock(m_DictionaryLock);
    KVX_LOG_VALUE("_ClientDictionary.size()", "%u",
                  static_cast<unsigned>(m_ClientDictionary.size()));
    for (const auto& entry : m_ClientDictionary) {
      // The managers' answers change nothing: this is the last word to the devices.
      std::shared_ptr<CHidManagerBase> manager = entry.second->HidManager();
      manager->SetLED(0, 0, 0, 101);
    }
  });
}

void HidManagerRemoteClient::DeleteAllHidManagers() {
  GuardedCall(KVX_GUARD_SITE("HidManagerRemoteClient::DeleteAllHidManagers failed"),
              [&] { DropAllDescriptors(); });
}

void HidManagerRemoteClient::DropAllDescriptors() {
  KVX_TRACE("HidManagerRemoteClient::DeleteAllHidManagers");
  Dictionary doomed;
  {
    std::lock_guard<std::recursive_mutex> lock(m_DictionaryLock);
    KVX_LOG_VALUE("_ClientDictionary.size ()", "%u",
                  static_cast<unsigned>(m_ClientDictionary.size()));
    doomed = TakeAllDescriptors();
    m_FirmwareUpgrade->Reset();
  }
  // The managers shut down here, outside the dictionary lock: their removal events may come
  // on this thread or on device threads, and neither waits for us.
  doomed.clear();
}

HidManagerRemoteClient::Dictionary HidManagerRemoteClient::TakeAllDescriptors() {
  Dictionary taken;
  taken.swap(m_ClientDictionary);
  for (const auto& entry : taken) entry.second->CallbackParam().Detach();
  return taken;
}

size_t HidManagerRemoteClient::GetClientCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_DictionaryLock);
  return m_ClientDictionary.size();
}
