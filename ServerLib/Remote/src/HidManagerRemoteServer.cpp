#include "ServerLib/Remote/HidManagerRemoteServer.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/RemoteSession.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "ServerLib/HidManagerModeHelper.h"
#include "ServerLib/RedirectionServerExpansion.h"
#include "ServerLib/Remote/CommandModeExRecord.h"
#include "ServerLib/Remote/FirmwareUploadRecords.h"
#include "ServerLib/Remote/RemoteDeviceRecords.h"
#include "ServerLib/Remote/RemoteEventIntake.h"
#include "ServerLib/Remote/RemoteEventQueue.h"
#include "ServerLib/Remote/RemoteResponseReader.h"

namespace Method = RemoteProtocol::Method;
using ServerRemote::GenerationalOperation;
using ServerRemote::RemoteRequest;
using Bytes = std::vector<uint8_t>;

namespace ServerRemote {

// What the event thread uses. The thread holds it by shared_ptr, so a thread that outlives a
// bounded stop (or the server, when the server was destroyed inside the callback) still finds
// it.
struct EventDelivery {
  ClientDriveForm driveForm = ClientDriveForm::Unchanged;

  // The queue and whether events are taken at all (from Open to Close).
  CriticalSection queueLock;
  RemoteEventQueue queue;
  bool accepting = false;

  // Swapped by Open and Activate while the thread may be reading it.
  CriticalSection callbackLock;
  HidDeviceCallback callback = nullptr;
  uint64_t context = 0;

  // The event thread's id while it runs: a Close or destruction on it must not wait for itself.
  std::atomic<DWORD> threadId{0};

  void Push(const RemoteEvent& event) {
    std::lock_guard<CriticalSection> guard(queueLock);
    if (!accepting) {
      KVX_LOG_INFO("event dropped: the server is not open");
      return;
    }
    queue.Push(event);
  }

  std::optional<RemoteEvent> Pop() {
    std::lock_guard<CriticalSection> guard(queueLock);
    return queue.Pop();
  }

  void Accept(bool on) {
    std::lock_guard<CriticalSection> guard(queueLock);
    accepting = on;
    queue.Clear();
  }

  void SetCallback(HidDeviceCallback newCallback, std::optional<uint64_t> newContext) {
    std::lock_guard<CriticalSection> guard(callbackLock);
    callback = newCallback;
    if (newContext) context = *newContext;
  }

  // Called with no lock held; the callback's result is of no interest.
  void Call(uint32_t devInstance, uint32_t devId, uint32_t uMsg, uint64_t param1,
            uint64_t param2) {
    HidDeviceCallback current;
    uint64_t currentContext;
    {
      std::lock_guard<CriticalSection> guard(callbackLock);
      current = callback;
      currentContext = context;
    }
    if (current) current(devInstance, devId, uMsg, param1, param2, currentContext);
  }

  void DeliverDeviceEvent(RemoteEvent& event) {
    std::optional<DeviceCallbackCall> call = PrepareDeviceCallback(event, driveForm);
    if (!call) return;
    KVX_LOG_INFO("calling DeviceCallback in HidManagerRemote::RemoteEventProcessor");
    Call(call->devInstance, call->devId, call->uMsg, call->param1, call->param2);
  }

  bool OnEventThread() const { return threadId.load() == ::GetCurrentThreadId(); }
};

}  // namespace ServerRemote

namespace {

constexpr DWORD kEventPollMs = 5;
constexpr uint16_t kDeviceEventId = 200;
constexpr uint16_t kReconnectId = 300;

HidManagerError NotSupported(const char* operation) {
  KVX_LOG_ERROR("NotSupported", operation);
  return ERR_NOT_SUPPORTED;
}

ServerRemote::ClientDriveForm DriveFormFor(HidManagerMode mode) {
  const bool citrixDrives = RemoteSession::IsCitrixVersion5Or6();
  ServerRemote::SessionKind kind = ServerRemote::SessionKind::Local;
  if (mode == HidManagerMode::RegistryCompatibility) {
    kind = static_cast<ServerRemote::SessionKind>(RemoteSession::Instance().Type);
  }
  return ServerRemote::ClientDriveFormFor(mode, citrixDrives, kind);
}

// The leading bytes of the caller's record that an older wire version carries.
template <typename Older, typename Current>
Older LeadingPart(const Current& current) {
  static_assert(sizeof(Older) <= sizeof(Current), "an older version is a leading part");
  Older older;
  std::memcpy(&older, &current, sizeof(Older));
  return older;
}

}  // namespace

HidManagerRemoteServer::HidManagerRemoteServer(
    HidManagerMode mode, std::shared_ptr<RedirectionServerExpansion> expansion,
    DWORD responseTimeoutMs)
    : m_mode(mode),
      m_autoDetectMode(HidManagerModeHelper::IsRemoteMode(mode) &&
                       !HidManagerModeHelper::IsCompatibilityMode(mode)),
      m_driveForm(DriveFormFor(mode)),
      m_expansion(std::move(expansion)),
      m_responseTimeoutMs(responseTimeoutMs),
      m_delivery(std::make_shared<ServerRemote::EventDelivery>()) {
  KVX_TRACE("HidManagerRemote::HidManagerRemote");
  KVX_LOG_VALUE("mode", "%u", static_cast<uint32_t>(mode));
  KVX_LOG_VALUE("AutoDetectMode", "%s", m_autoDetectMode ? "true" : "false");
  m_delivery->driveForm = m_driveForm;
  for (ScopedHandle2& event : m_waiterEvents) {
    event = ScopedHandle2(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  }
  m_dispatcher = std::make_unique<DispatcherClient>(mode, m_expansion,
                                                    HidManagerModeHelper::GetChannelId(mode));
  m_dispatcher->SetOwner(this);
}

HidManagerRemoteServer::~HidManagerRemoteServer() {
  GuardedCall(KVX_GUARD_SITE("HidManagerRemote::~HidManagerRemote failed"), [&] {
    StopEventThread();
    m_dispatcher.reset();
  });
}

// --- The request path ------------------------------------------------------------------------

std::optional<Bytes> HidManagerRemoteServer::SendMessageAndWaitForResponse(
    uint16_t methodId, const uint8_t* message, uint32_t length) {
  return WaitForResponse(SendMessage(methodId, message, length));
}

HidManagerRemoteServer::PendingRequest::PendingRequest(HidManagerRemoteServer& server,
                                                       uint16_t methodId)
    : m_server(server), m_methodId(methodId), m_send(server.m_sendLock) {
  KVX_LOG_VALUE("ENTERED lock", "%u", methodId);
}

HidManagerRemoteServer::PendingRequest::~PendingRequest() {
  // Never waited for: the answer is still awaited, so that no second request goes out first.
  if (m_written && !m_waited) m_server.AwaitResponse(m_methodId);
  if (m_server.m_inFlight == this) m_server.m_inFlight = nullptr;
  Release();
}

void HidManagerRemoteServer::PendingRequest::Release() {
  if (!m_send.owns_lock()) return;
  KVX_LOG_VALUE("EXITED lock", "%u", m_methodId);
  m_send.unlock();
}

std::unique_ptr<HidManagerRemoteServer::PendingRequest> HidManagerRemoteServer::SendMessage(
    uint16_t methodId, const uint8_t* message, uint32_t length) {
  KVX_TRACE("HidManagerRemoteServer::SendMessageAndWaitForResponse");
  KVX_LOG_VALUE("bufferLength", "%u", length);
  std::unique_ptr<PendingRequest> request(new PendingRequest(*this, methodId));
  SettleRequestInFlight();
  const uint32_t key = ServerRemote::GetResponseWaiterKey(methodId);
  {
    std::lock_guard<CriticalSection> guard(m_waitersLock);
    if (!m_waiters.Arm(methodId)) {
      KVX_LOG_ERROR("", "the pipe to the dispatcher has ended");
      request->Release();
      return request;
    }
    ::ResetEvent(m_waiterEvents[key].Get());  // a signal of an answer that was dropped later
  }
  if (!m_dispatcher->SendToDispatcherServer(message, length)) {
    KVX_LOG_ERROR("", "DispatcherClient.Send failed");
    {
      std::lock_guard<CriticalSection> guard(m_waitersLock);
      m_waiters.Disarm(key);
    }
    request->Release();
    return request;
  }
  request->m_written = true;
  m_inFlight = request.get();
  return request;
}

std::optional<Bytes> HidManagerRemoteServer::WaitForResponse(
    std::unique_ptr<PendingRequest> request) {
  if (!request || !request->m_written) return std::nullopt;
  if (request->m_waited) return std::move(request->m_answer);
  request->m_waited = true;
  m_inFlight = nullptr;
  return AwaitResponse(request->m_methodId);
}

void HidManagerRemoteServer::SettleRequestInFlight() {
  // Only the thread holding the send lock gets here, so a request in flight is its own.
  PendingRequest* inFlight = std::exchange(m_inFlight, nullptr);
  if (inFlight == nullptr) return;
  inFlight->m_answer = AwaitResponse(inFlight->m_methodId);
  inFlight->m_waited = true;
}

std::optional<Bytes> HidManagerRemoteServer::AwaitResponse(uint16_t methodId) {
  const uint32_t key = ServerRemote::GetResponseWaiterKey(methodId);
  const DWORD waited = ::WaitForSingleObject(m_waiterEvents[key].Get(), m_responseTimeoutMs);
  std::lock_guard<CriticalSection> guard(m_waitersLock);
  switch (waited) {
    case WAIT_OBJECT_0: {
      std::optional<Bytes> response = m_waiters.Take(key);
      if (!response) {
        KVX_LOG_ERROR("", "the pipe to the dispatcher ended while waiting for a response");
        return std::nullopt;
      }
      KVX_LOG_INFO("response arrived");
      return response;
    }
    case WAIT_TIMEOUT:
      KVX_LOG_ERROR("", "timeout in HidManagerRemoteServer::SendMessageAndWaitForResponse");
      break;
    case WAIT_FAILED:
      KVX_LOG_LAST_ERROR(
          "WaitForSingleObject failed in HidManagerRemoteServer::SendMessageAndWaitForResponse");
      break;
    default:
      KVX_LOG_ERROR_CODE(waited,
                         "unknown result of WaitForSingleObject in "
                         "HidManagerRemoteServer::SendMessageAndWaitForResponse");
      break;
  }
  // An answer arriving from now on belongs to no one.
  m_waiters.Disarm(key);
  return std::nullopt;
}

HidManagerError HidManagerRemoteServer::SendRequest(const RemoteRequest& request) {
  if (!request.Ready()) return request.status;
  std::optional<Bytes> response = SendMessageAndWaitForResponse(
      request.methodId, request.bytes.data(), static_cast<uint32_t>(request.bytes.size()));
  if (!response) {
    KVX_LOG_ERROR("", "WriteMessageAndWaitForResponse failed in ImplementRemoteAction::Call");
    return ERR_FAILURE;
  }
  return ServerRemote::JudgeResponse(request.methodId, response->data(), response->size(),
                                     RemoteProtocol::kMessageHeadSize)
      .status;
}

template <typename Row, typename... Args>
HidManagerError HidManagerRemoteServer::CallAction(uint32_t selector, const Args&... args) {
  return SendRequest(ServerRemote::BuildRemoteRequest<Row>(selector, args...));
}

template <typename Row, typename... Args>
HidManagerError HidManagerRemoteServer::CallFunction(uint32_t selector,
                                                     typename Row::ResultType& result,
                                                     const Args&... args) {
  const RemoteRequest request = ServerRemote::BuildRemoteRequest<Row>(selector, args...);
  if (!request.Ready()) return request.status;
  std::optional<Bytes> response = SendMessageAndWaitForResponse(
      request.methodId, request.bytes.data(), static_cast<uint32_t>(request.bytes.size()));
  if (!response) {
    KVX_LOG_ERROR("", "WriteMessageAndWaitForResponse failed in ImplementRemoteFunction::Call");
    return ERR_FAILURE;
  }
  return ServerRemote::RemoteResponseReader<Row>::Read(response->data(), response->size(),
                                                        result);
}

// --- Messages from the dispatcher --------------------------------------------------------------

void HidManagerRemoteServer::ProcessMessageFromRemoteClient(const uint8_t* message,
                                                            uint32_t length) {
  GuardedCall(KVX_GUARD_SITE("HidManagerRemote::ProcessMessageFromRemoteClient failed"), [&] {
    ServerRemote::RemoteEvent event{};
    switch (ServerRemote::ClassifyPipeMessage(message, length, event)) {
      case ServerRemote::PipeMessageKind::Dropped:
        return;
      case ServerRemote::PipeMessageKind::DeviceEvent:
      case ServerRemote::PipeMessageKind::Reconnect:
        m_delivery->Push(event);
        return;
      case ServerRemote::PipeMessageKind::Response:
        break;
    }
    std::lock_guard<CriticalSection> guard(m_waitersLock);
    const ServerRemote::Offered offered = m_waiters.Offer(message, length);
    if (offered.result == ServerRemote::OfferResult::Delivered) {
      ::SetEvent(m_waiterEvents[offered.key].Get());
    }
  });
}

void HidManagerRemoteServer::OnPipeEnded() {
  KVX_LOG_INFO("pipe to the dispatcher ended: waiting requests fail");
  std::lock_guard<CriticalSection> guard(m_waitersLock);
  for (uint32_t key : m_waiters.EndOfStream()) ::SetEvent(m_waiterEvents[key].Get());
}

void HidManagerRemoteServer::ConvertKRTPath(char* path, uint32_t size) {
  ServerRemote::ConvertKRTPath(path, size, m_driveForm);
}

ServerRemote::ClientProtocolState HidManagerRemoteServer::ClientProtocol() const {
  std::lock_guard<CriticalSection> guard(m_protocolLock);
  return m_protocol;
}

std::optional<bool> HidManagerRemoteServer::SetClientProtocolVersion(
    uint32_t level, const RemoteProtocol::GetProtocolFeaturesResponse* features) {
  std::lock_guard<CriticalSection> guard(m_protocolLock);
  return ServerRemote::SetClientProtocolVersion(m_protocol, level, features);
}

std::optional<HidManagerRemoteMethodId> HidManagerRemoteServer::FormFor(
    GenerationalOperation operation) {
  return ServerRemote::RequestFormFor(operation, ClientProtocol());
}

// --- The event thread ---------------------------------------------------------------------------

bool HidManagerRemoteServer::EnsureEventThread() {
  if (m_eventThread) return true;  // still running from an Open that failed later
  auto thread = std::make_unique<StoppableThread>();
  std::shared_ptr<ServerRemote::EventDelivery> delivery = m_delivery;
  // The replay needs the server: it runs only while the server waits for this thread (or, when
  // the server is destroyed inside the callback, as the last thing of a pass).
  HidManagerRemoteServer* server = this;
  const bool started = thread->Start([delivery, server](HANDLE stopEvent) {
    delivery->threadId = ::GetCurrentThreadId();
    return GuardedCall(
        KVX_GUARD_SITE("HidManagerRemote::RemoteEventProcessor failed"), DWORD{0}, [&] {
          for (;;) {
            if (std::optional<ServerRemote::RemoteEvent> event = delivery->Pop()) {
              if (event->id == kDeviceEventId) {
                delivery->DeliverDeviceEvent(*event);
              } else if (event->id == kReconnectId) {
                server->ReplayAfterReconnect();
              }
            }
            const DWORD waited = ::WaitForSingleObject(stopEvent, kEventPollMs);
            if (waited == WAIT_OBJECT_0) {
              KVX_LOG_INFO("exiting from HidManagerRemote::RemoteEventProcessor");
              return DWORD{0};
            }
            if (waited == WAIT_FAILED) {
              KVX_LOG_LAST_ERROR("WaitForSingleObject failed in "
                                 "HidManagerRemote::RemoteEventProcessor");
              return DWORD{0};
            }
          }
        });
  });
  if (!started) return false;
  m_eventThread = std::move(thread);
  return true;
}

void HidManagerRemoteServer::StopEventThread() {
  m_delivery->Accept(false);
  if (!m_eventThread) return;
  if (m_delivery->OnEventThread()) {
    // Called from inside the callback: the thread ends after it returns, on its own.
    KVX_LOG_INFO("stopping RemoteEventProcessorThread from its own thread");
    m_eventThread->Stop(false);
  } else {
    m_eventThread->Stop(true);
  }
  m_eventThread.reset();
}

void HidManagerRemoteServer::ReplayAfterReconnect() {
  KVX_LOG_INFO("remote reconnect in HidManagerRemote::RemoteEventProcessor");
  ServerRemote::SavedServerState saved;
  {
    std::lock_guard<CriticalSection> guard(m_stateLock);
    saved = m_saved;
  }
  for (const ServerRemote::ReplayStep& step :
       ServerRemote::PlanReconnectReplay(m_autoDetectMode, saved)) {
    switch (step.kind) {
      case ServerRemote::ReplayStepKind::Request: {
        const HidManagerError status = SendRequest(step.request);
        if (status != ERR_NONE) {
          KVX_LOG_ERROR_CODE(status, step.failureText);
          return;
        }
        break;
      }
      case ServerRemote::ReplayStepKind::DetermineProtocol:
        if (!DetermineClientProtocolVersion()) {
          KVX_LOG_ERROR_CODE(0, step.failureText);
          return;
        }
        break;
      case ServerRemote::ReplayStepKind::RaiseReconnected:
        KVX_LOG_INFO("raising remote reconnected event");
        // Last: the callback may destroy the server.
        m_delivery->Call(0, 0, ServerRemote::kRemoteReconnectedMessage, 0, 0);
        return;
    }
  }
}

// --- Open, Close, activation ------------------------------------------------------------------

bool HidManagerRemoteServer::ConnectToDispatcher() {
  {
    std::lock_guard<CriticalSection> guard(m_waitersLock);
    m_waiters.Reset();
  }
  try {
    return m_dispatcher->Connect();
  } catch (const std::exception& e) {
    // The pipe's name could not be formed; callers of Open cannot take an exception.
    KVX_LOG_ERROR(e.what(), "failed to name the dispatcher's pipe in HidManagerRemote::Open");
    return false;
  }
}

HidManagerError HidManagerRemoteServer::Open(uint32_t hidDevId, uint64_t dwCallback, void*,
                                             int32_t bOlympusSupport, uint64_t context,
                                             OrvelloSupport orvelloSupport,
                                             QuenmarkSupport quenmarkSupport,
                                             Dolvane4Support dolvane4Support) {
  return GuardedCall(KVX_GUARD_SITE("HidManagerRemote::Open failed"), ERR_NOT_OPENED, [&] {
    KVX_TRACE("HidManagerRemote::Open");
    KVX_LOG_VALUE("hidDevId", "%u", hidDevId);
    KVX_LOG_VALUE("bOlympusSupport", "%d", bOlympusSupport);
    KVX_LOG_VALUE("orvelloSupport", "%u", static_cast<uint32_t>(orvelloSupport));
    KVX_LOG_VALUE("quenmarkSupport", "%u", static_cast<uint32_t>(quenmarkSupport));
    ServerRemote::OpenArguments open;
    open.hidDevId = hidDevId;
    open.bOlympusSupport = bOlympusSupport;
    open.orvelloSupport = orvelloSupport;
    open.quenmarkSupport = quenmarkSupport;
    open.dolvane4Support = dolvane4Support;
    return OpenUnguarded(dwCallback, context, open);
  });
}

HidManagerError HidManagerRemoteServer::OpenUnguarded(uint64_t dwCallback, uint64_t context,
                                                      const ServerRemote::OpenArguments& open) {
  if (!ConnectToDispatcher()) {
    KVX_LOG_ERROR("", "failed to connect to dispatcher server");
    return ERR_NOT_OPENED;
  }
  KVX_LOG_VALUE("ClientHidManagerVersion", "%u", m_dispatcher->GetRemoteClientVersion());
  m_delivery->SetCallback(HidDeviceCallbackFromValue(dwCallback), context);
  if (!EnsureEventThread()) {
    KVX_LOG_ERROR("", "failed to start event processor thread in HidManagerRemote::Open");
    return ERR_NOT_OPENED;
  }
  m_delivery->Accept(true);
  {
    std::lock_guard<CriticalSection> guard(m_stateLock);
    m_saved.opened = true;
    m_saved.open = open;
  }
  const HidManagerError status = SendRequest(ServerRemote::BuildOpenRequest(open));
  if (status != ERR_NONE) return status;
  return DetermineClientProtocolVersion() ? ERR_NONE : ERR_NOT_OPENED;
}

HidManagerError HidManagerRemoteServer::Close(uint32_t hidDevId) {
  return GuardedCall(KVX_GUARD_SITE("HidManagerRemote::Close failed"), ERR_FAILURE, [&] {
    KVX_TRACE("HidManagerRemote::Close");
    KVX_LOG_VALUE("hidDevId", "%u", hidDevId);
    const HidManagerError status = CallAction<Method::Close>(hidDevId);
    {
      std::lock_guard<CriticalSection> guard(m_stateLock);
      m_saved.opened = false;
      m_saved.open.hidDevId = 0;
    }
    KVX_LOG_INFO("stopping RemoteEventProcessorThread");
    StopEventThread();
    KVX_LOG_INFO("disconnecting from dispatcher");
    m_dispatcher->Disconnect();
    return status;
  });
}

HidManagerError HidManagerRemoteServer::Activate(uint32_t hidDevId, uint64_t dwCallback) {
  return GuardedCall(KVX_GUARD_SITE("HidManagerRemote::Activate failed"), ERR_FAILURE, [&] {
    KVX_TRACE("HidManagerRemote::Activate");
    if (hidDevId == 0 && dwCallback != 0) {
      m_delivery->SetCallback(HidDeviceCallbackFromValue(dwCallback), std::nullopt);
    }
    {
      std::lock_guard<CriticalSection> guard(m_stateLock);
      m_saved.activated = true;
      m_saved.activeHidDevId = hidDevId;
    }
    return CallAction<Method::Activate>(hidDevId);
  });
}

HidManagerError HidManagerRemoteServer::Deactivate(uint32_t hidDevId) {
  return GuardedCall(KVX_GUARD_SITE("HidManagerRemote::Deactivate failed"), ERR_FAILURE, [&] {
    {
      std::lock_guard<CriticalSection> guard(m_stateLock);
      m_saved.activated = false;
      m_saved.activeHidDevId = 0;
    }
    return CallAction<Method::Deactivate>(hidDevId);
  });
}

HidManagerError HidManagerRemoteServer::SetGQTConfiguration(uint32_t flags) {
  return GuardedCall(KVX_GUARD_SITE("HidManagerRemote::SetGQTConfiguration failed"), ERR_FAILURE,
                     [&] {
                       {
                         std::lock_guard<CriticalSection> guard(m_stateLock);
                         m_saved.configurationSet = true;
                         m_saved.configurationFlags = flags;
                       }
                       return CallAction<Method::SetGQTConfiguration>(0, flags);
                     });
}

// --- The protocol probe -------------------------------------------------------------------------

bool HidManagerRemoteServer::DetermineClientProtocolVersion() {
  KVX_TRACE("HidManagerRemote::DetermineClientProtocolVersion");
  ServerRemote::ClientProtocolProbe probe;
  while (std::optional<HidManagerRemoteMethodId> next = probe.NextRequest()) {
    switch (*next) {
      case HidManagerRemoteMethodId::GetProtocolFeatures: {
        RemoteProtocol::GetProtocolFeaturesResponse features{};
        const HidManagerError status = CallFunction<Method::GetProtocolFeatures>(0, features);
        probe.OnAnswer(status, features.protocolLevel, &features);
        break;
      }
      case HidManagerRemoteMethodId::GetClientProtocolVersion: {
        uint32_t level = 0;
        const HidManagerError status = CallFunction<Method::GetClientProtocolVersion>(0, level);
        probe.OnAnswer(status, level);
        break;
      }
      case HidManagerRemoteMethodId::BasicFileOperationsSupported:
        probe.OnAnswer(CallAction<Method::BasicFileOperationsSupported>(0));
        break;
      case HidManagerRemoteMethodId::GetFileListWithHeadersSupported:
        probe.OnAnswer(CallAction<Method::GetFileListWithHeadersSupported>(0));
        break;
      default:
        KVX_LOG_ERROR_CODE(static_cast<uint32_t>(*next), "unexpected probe request");
        return false;
    }
  }
  std::lock_guard<CriticalSection> guard(m_protocolLock);
  m_protocol = probe.State();
  return probe.Succeeded();
}

// --- Plain operations -----------------------------------------------------------------------------

#define KVX_REMOTE_GUARD(name, failure) \
  GuardedCall(KVX_GUARD_SITE("HidManagerRemote::" name " failed"), HidManagerError{failure}, [&]

HidManagerError HidManagerRemoteServer::GetZMRNumber(uint32_t hidDevId, uint16_t* pZMRNumber) {
  return KVX_REMOTE_GUARD("GetZMRNumber", ERR_FAILURE) {
    uint16_t value = pZMRNumber ? *pZMRNumber : 0;
    const HidManagerError status = CallFunction<Method::GetZMRNumber>(hidDevId, value);
    if (pZMRNumber) *pZMRNumber = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::GetSerialNumber(uint32_t hidDevId, char* pszSerialNumber,
                                                        uint32_t bufferSize) {
  return KVX_REMOTE_GUARD("GetSerialNumber", ERR_FAILURE) {
    KVX_LOG_VALUE("nBufferSize", "%u", bufferSize);
    if (bufferSize > KVXUSB_SERIAL_NUMBER_BUFFER) {
      KVX_LOG_ERROR_CODE(bufferSize,
                         "not supported string length in HidManagerRemote::GetSerialNumber");
      return ERR_NOT_SUPPORTED;
    }
    RemoteProtocol::HidManagerRemote_GetSerialNumber text{};
    const HidManagerError status = CallFunction<Method::GetSerialNumber>(hidDevId, text);
    if (status == ERR_NONE && pszSerialNumber) {
      ServerRemote::CopyPeerText(pszSerialNumber, bufferSize, text.text);
    }
    return status;
  });
}

HidManagerError HidManagerRemoteServer::GetProductString(uint32_t hidDevId,
                                                         char* pszProductString,
                                                         uint32_t bufferSize) {
  return KVX_REMOTE_GUARD("GetProductString", ERR_FAILURE) {
    KVX_LOG_VALUE("nBufferSize", "%u", bufferSize);
    if (bufferSize > KVXUSB_PRODUCT_STRING_BUFFER) {
      KVX_LOG_ERROR_CODE(bufferSize,
                         "not supported string length in HidManagerRemote::GetProductString");
      return ERR_NOT_SUPPORTED;
    }
    RemoteProtocol::HidManagerRemote_GetProductString text{};
    const HidManagerError status = CallFunction<Method::GetProductString>(hidDevId, text);
    if (status == ERR_NONE && pszProductString) {
      ServerRemote::CopyPeerText(pszProductString, bufferSize, text.text);
    }
    return status;
  });
}

HidManagerError HidManagerRemoteServer::SetLED(uint32_t hidDevId, uint32_t ledIndex,
                                               uint32_t offset, uint32_t ledState) {
  return KVX_REMOTE_GUARD("SetLED", ERR_FAILURE) {
    return CallAction<Method::SetLED>(hidDevId, static_cast<int32_t>(ledIndex),
                                      static_cast<int32_t>(offset),
                                      static_cast<int32_t>(ledState));
  });
}

HidManagerError HidManagerRemoteServer::AssignButtonToEvent(uint32_t hidDevId,
                                                            ConfigButtons button,
                                                            ConfigEvents event) {
  return KVX_REMOTE_GUARD("AssignButtonToEvent", ERR_FAILURE) {
    return CallAction<Method::AssignButtonToEvent>(hidDevId, button, event);
  });
}

HidManagerError HidManagerRemoteServer::GetButtonEvent(uint32_t hidDevId, ConfigButtons button,
                                                       ConfigEvents* pEvent) {
  return KVX_REMOTE_GUARD("GetButtonEvent", ERR_FAILURE) {
    ConfigEvents value = pEvent ? *pEvent : ConfigEvents{};
    const HidManagerError status = CallFunction<Method::GetButtonEvent>(hidDevId, value, button);
    if (pEvent) *pEvent = value;
    return status;
  });
}

template <typename Row>
HidManagerError HidManagerRemoteServer::SendKeyboardConfiguration(uint32_t hidDevId,
                                                                  ConfigButtons button,
                                                                  uint16_t uMod, uint16_t uUsage,
                                                                  uint16_t internalEvent,
                                                                  uint32_t flag) {
  RemoteProtocol::KeyboardButtonConfigurationArgs args{};
  args.uMod = uMod;
  args.uUsage = uUsage;
  args.internalEvent = internalEvent;
  std::memcpy(args.reserved, &flag, sizeof(args.reserved));
  return CallAction<Row>(hidDevId, button, args);
}

template <typename Row>
HidManagerError HidManagerRemoteServer::ReadKeyboardConfiguration(
    uint32_t hidDevId, ConfigButtons button, uint16_t* pMod, uint16_t* pUsage,
    uint32_t* pInternalEvent, uint32_t* pFlag) {
  RemoteProtocol::KeyboardButtonConfigurationArgs args{};
  const HidManagerError status = CallFunction<Row>(hidDevId, args, button);
  if (status != ERR_NONE) return status;
  if (pMod) *pMod = args.uMod;
  if (pUsage) *pUsage = args.uUsage;
  if (pInternalEvent) *pInternalEvent = args.internalEvent;
  if (pFlag) std::memcpy(pFlag, args.reserved, sizeof(args.reserved));
  return status;
}

HidManagerError HidManagerRemoteServer::AssignButtonToKeyboardEvent(uint32_t hidDevId,
                                                                    ConfigButtons button,
                                                                    uint16_t uMod,
                                                                    uint16_t uUsage,
                                                                    uint16_t internalEvent) {
  return KVX_REMOTE_GUARD("AssignButtonToKeyboardEvent", ERR_FAILURE) {
    return SendKeyboardConfiguration<Method::AssignButtonToKeyboardEvent>(
        hidDevId, button, uMod, uUsage, internalEvent, 0);
  });
}

HidManagerError HidManagerRemoteServer::GetButtonKeyboardEvent(uint32_t hidDevId,
                                                               ConfigButtons button,
                                                               uint16_t* pMod, uint16_t* pUsage,
                                                               uint32_t* pInternalEvent) {
  return KVX_REMOTE_GUARD("GetButtonKeyboardEvent", ERR_FAILURE) {
    return ReadKeyboardConfiguration<Method::GetButtonKeyboardEvent>(hidDevId, button, pMod,
                                                                     pUsage, pInternalEvent,
                                                                     nullptr);
  });
}

HidManagerError HidManagerRemoteServer::AssignButtonToBrowserEvent(
    uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage,
    uint16_t internalEvent, uint32_t flag) {
  return KVX_REMOTE_GUARD("AssignButtonToBrowserEvent", ERR_FAILURE) {
    return SendKeyboardConfiguration<Method::AssignButtonToBrowserEvent>(
        hidDevId, button, uMod, uUsage, internalEvent, flag);
  });
}

HidManagerError HidManagerRemoteServer::GetButtonBrowserEvent(uint32_t hidDevId,
                                                              ConfigButtons button,
                                                              uint16_t* pMod, uint16_t* pUsage,
                                                              uint32_t* pInternalEvent,
                                                              uint32_t* pFlag) {
  return KVX_REMOTE_GUARD("GetButtonBrowserEvent", ERR_FAILURE) {
    return ReadKeyboardConfiguration<Method::GetButtonBrowserEvent>(hidDevId, button, pMod,
                                                                    pUsage, pInternalEvent,
                                                                    pFlag);
  });
}

HidManagerError HidManagerRemoteServer::AssignButtonToWindowsSREvent(
    uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage,
    uint16_t internalEvent, uint32_t flag) {
  return KVX_REMOTE_GUARD("AssignButtonToWindowsSREvent", ERR_FAILURE) {
    return SendKeyboardConfiguration<Method::AssignButtonToWindowsSREvent>(
        hidDevId, button, uMod, uUsage, internalEvent, flag);
  });
}

HidManagerError HidManagerRemoteServer::GetButtonWindowsSREvent(uint32_t hidDevId,
                                                                ConfigButtons button,
                                                                uint16_t* pMod, uint16_t* pUsage,
                                                                uint32_t* pInternalEvent,
                                                                uint32_t* pFlag) {
  return KVX_REMOTE_GUARD("GetButtonWindowsSREvent", ERR_FAILURE) {
    return ReadKeyboardConfiguration<Method::GetButtonWindowsSREvent>(hidDevId, button, pMod,
                                                                      pUsage, pInternalEvent,
                                                                      pFlag);
  });
}

HidManagerError HidManagerRemoteServer::AssignButtonToDragonForWindowsEvent(
    uint32_t hidDevId, ConfigButtons button, uint16_t uMod, uint16_t uUsage,
    uint16_t internalEvent, uint32_t flag) {
  return KVX_REMOTE_GUARD("AssignButtonToDragonForWindowsEvent", ERR_FAILURE) {
    return SendKeyboardConfiguration<Method::AssignButtonToDragonForWindowsEvent>(
        hidDevId, button, uMod, uUsage, internalEvent, flag);
  });
}

HidManagerError HidManagerRemoteServer::GetButtonDragonForWindowsEvent(
    uint32_t hidDevId, ConfigButtons button, uint16_t* pMod, uint16_t* pUsage,
    uint32_t* pInternalEvent, uint32_t* pFlag) {
  return KVX_REMOTE_GUARD("GetButtonDragonForWindowsEvent", ERR_FAILURE) {
    return ReadKeyboardConfiguration<Method::GetButtonDragonForWindowsEvent>(
        hidDevId, button, pMod, pUsage, pInternalEvent, pFlag);
  });
}

HidManagerError HidManagerRemoteServer::SetEventMode(uint32_t hidDevId, EventMode mode) {
  return KVX_REMOTE_GUARD("SetEventMode", ERR_FAILURE) {
    return CallAction<Method::SetEventMode>(hidDevId, mode);
  });
}

HidManagerError HidManagerRemoteServer::GetEventMode(uint32_t hidDevId, EventMode* pMode) {
  return KVX_REMOTE_GUARD("GetEventMode", ERR_FAILURE) {
    EventMode value = pMode ? *pMode : EventMode{};
    const HidManagerError status = CallFunction<Method::GetEventMode>(hidDevId, value);
    if (pMode) *pMode = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::ResetToFactoryDefaults(uint32_t hidDevId) {
  return KVX_REMOTE_GUARD("ResetToFactoryDefaults", ERR_FAILURE) {
    return CallAction<Method::ResetToFactoryDefaults>(hidDevId);
  });
}

HidManagerError HidManagerRemoteServer::GetGQTConfiguration(uint32_t* pFlags) {
  return KVX_REMOTE_GUARD("GetGQTConfiguration", ERR_FAILURE) {
    uint32_t value = pFlags ? *pFlags : 0;
    const HidManagerError status = CallFunction<Method::GetGQTConfiguration>(0, value);
    if (pFlags) *pFlags = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst,
                                                            uint16_t* pSecond) {
  return KVX_REMOTE_GUARD("GetLastButtonEvents", ERR_FAILURE) {
    RemoteProtocol::HidManagerRemote_GetLastButtonEvents events{};
    if (pFirst) events.first = *pFirst;
    if (pSecond) events.second = *pSecond;
    const HidManagerError status = CallFunction<Method::GetLastButtonEvents>(hidDevId, events);
    if (pFirst) *pFirst = events.first;
    if (pSecond) *pSecond = events.second;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::SetBarcodeTriggerButton(uint32_t hidDevId,
                                                                ConfigButtons button,
                                                                int32_t on) {
  return KVX_REMOTE_GUARD("SetBarcodeTriggerButton", ERR_FAILURE) {
    return CallAction<Method::SetBarcodeTriggerButton>(hidDevId, button, on);
  });
}

HidManagerError HidManagerRemoteServer::GetBarcodeTriggerButton(uint32_t hidDevId,
                                                                ConfigButtons button,
                                                                int32_t* pOn) {
  return KVX_REMOTE_GUARD("GetBarcodeTriggerButton", ERR_FAILURE) {
    int32_t value = pOn ? *pOn : 0;
    const HidManagerError status =
        CallFunction<Method::GetBarcodeTriggerButton>(hidDevId, value, button);
    if (pOn) *pOn = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::SetDeviceConfiguration(
    uint32_t hidDevId, _KVXUSB_DeviceConfiguration configuration) {
  return KVX_REMOTE_GUARD("SetDeviceConfiguration", ERR_FAILURE) {
    const std::optional<HidManagerRemoteMethodId> form =
        FormFor(GenerationalOperation::SetDeviceConfigurationRecord);
    if (form == HidManagerRemoteMethodId::SetDeviceConfigurationVariableLength) {
      return CallAction<Method::SetDeviceConfigurationVariableLength>(hidDevId, configuration);
    }
    if (form == HidManagerRemoteMethodId::SetDeviceConfiguration02) {
      return CallAction<Method::SetDeviceConfiguration02>(
          hidDevId, LeadingPart<KVXUSB_DeviceConfiguration_02>(configuration));
    }
    return CallAction<Method::SetDeviceConfiguration01>(
        hidDevId, LeadingPart<KVXUSB_DeviceConfiguration_01>(configuration));
  });
}

HidManagerError HidManagerRemoteServer::SetDeviceConfiguration(uint32_t hidDevId,
                                                               uint32_t flags) {
  return KVX_REMOTE_GUARD("SetDeviceConfiguration", ERR_FAILURE) {
    return CallAction<Method::SetDeviceConfigurationValue>(hidDevId, flags);
  });
}

HidManagerError HidManagerRemoteServer::GetDeviceConfiguration(
    uint32_t hidDevId, _KVXUSB_DeviceConfiguration* pConfiguration) {
  return KVX_REMOTE_GUARD("GetDeviceConfiguration", ERR_FAILURE) {
    const std::optional<HidManagerRemoteMethodId> form =
        FormFor(GenerationalOperation::GetDeviceConfigurationRecord);
    _KVXUSB_DeviceConfiguration record{};
    HidManagerError status;
    if (form == HidManagerRemoteMethodId::GetDeviceConfigurationVariableLength) {
      status = CallFunction<Method::GetDeviceConfigurationVariableLength>(hidDevId, record);
    } else if (form == HidManagerRemoteMethodId::GetDeviceConfiguration02) {
      KVXUSB_DeviceConfiguration_02 answered{};
      status = CallFunction<Method::GetDeviceConfiguration02>(hidDevId, answered);
      ServerRemote::CopyIntoCallerRecord(answered, record);
    } else {
      KVXUSB_DeviceConfiguration_01 answered{};
      status = CallFunction<Method::GetDeviceConfiguration01>(hidDevId, answered);
      ServerRemote::CopyIntoCallerRecord(answered, record);
    }
    if (status == ERR_NONE && pConfiguration) *pConfiguration = record;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::GetDeviceConfiguration(uint32_t hidDevId,
                                                               uint32_t* pFlags) {
  return KVX_REMOTE_GUARD("GetDeviceConfiguration", ERR_FAILURE) {
    uint32_t value = pFlags ? *pFlags : 0;
    const HidManagerError status =
        CallFunction<Method::GetDeviceConfigurationValue>(hidDevId, value);
    if (pFlags) *pFlags = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::GetDeviceStatus(uint32_t hidDevId,
                                                        _KVXUSB_DeviceStatus* pStatus) {
  return KVX_REMOTE_GUARD("GetDeviceStatus", ERR_FAILURE) {
    _KVXUSB_DeviceStatus record{};
    HidManagerError status;
    if (FormFor(GenerationalOperation::GetDeviceStatus) ==
        HidManagerRemoteMethodId::GetDeviceStatusVariableLength) {
      status = CallFunction<Method::GetDeviceStatusVariableLength>(hidDevId, record);
    } else {
      KVXUSB_DeviceStatus_01 answered{};
      status = CallFunction<Method::GetDeviceStatus01>(hidDevId, answered);
      ServerRemote::CopyIntoCallerRecord(answered, record);
    }
    if (status == ERR_NONE && pStatus) *pStatus = record;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage,
                                                        uint32_t imageSize) {
  return KVX_REMOTE_GUARD("UpgradeFirmware", ERR_FAILURE) {
    KVX_TRACE("HidManagerRemote::UpgradeFirmware");
    KVX_LOG_VALUE("hidDevId", "%u", hidDevId);
    KVX_LOG_VALUE("dwFwDataLength", "%u", imageSize);
    if (pImage == nullptr) imageSize = 0;
    HidManagerError status = CallAction<Method::UpgradeFirmwareStart>(
        hidDevId, ServerRemote::BuildFirmwareStart(pImage, imageSize));
    if (status != ERR_NONE) {
      KVX_LOG_ERROR_CODE(status, "HidManagerRemote_UpgradeFirmware_Start failed");
      return status;
    }
    uint32_t position = 0;
    do {
      const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk chunk =
          ServerRemote::BuildFirmwareChunk(pImage, imageSize, position);
      KVX_LOG_VALUE("currentChunk.DataSize", "%u", static_cast<uint32_t>(chunk.DataSize));
      KVX_LOG_VALUE("currentChunk.IsLastChunk", "%u", static_cast<uint32_t>(chunk.IsLastChunk));
      KVX_LOG_VALUE("currentPositionInFirmware", "%u", position);
      status = CallAction<Method::UpgradeFirmwareChunk>(hidDevId, chunk);
      if (status != ERR_NONE) {
        KVX_LOG_ERROR_CODE(status, "HidManagerRemote_UpgradeFirmware_Chunk failed");
        return status;
      }
    } while (position < imageSize);
    return ERR_NONE;
  });
}

HidManagerError HidManagerRemoteServer::SetTrackballSensitivity(
    uint32_t hidDevId, TrackballSensitivity sensitivity) {
  return KVX_REMOTE_GUARD("SetTrackballSensitivity", ERR_FAILURE) {
    return CallAction<Method::SetTrackballSensitivity>(hidDevId, sensitivity);
  });
}

HidManagerError HidManagerRemoteServer::GetTrackballSensitivity(
    uint32_t hidDevId, TrackballSensitivity* pSensitivity) {
  return KVX_REMOTE_GUARD("GetTrackballSensitivity", ERR_FAILURE) {
    TrackballSensitivity value = pSensitivity ? *pSensitivity : TrackballSensitivity{};
    const HidManagerError status =
        CallFunction<Method::GetTrackballSensitivity>(hidDevId, value);
    if (pSensitivity) *pSensitivity = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::WriteCodepage(uint32_t hidDevId, uint16_t first,
                                                      uint16_t second, uint8_t third) {
  return KVX_REMOTE_GUARD("WriteCodepage", ERR_FAILURE) {
    return CallAction<Method::WriteCodepage>(hidDevId, first, second, third);
  });
}

HidManagerError HidManagerRemoteServer::ReadCodepage(uint32_t hidDevId, uint16_t* pFirst,
                                                     uint16_t* pSecond, uint8_t* pThird) {
  return KVX_REMOTE_GUARD("ReadCodepage", ERR_FAILURE) {
    RemoteProtocol::HidManagerRemote_ReadCodepage values{};
    if (pFirst) values.first = *pFirst;
    if (pSecond) values.second = *pSecond;
    if (pThird) values.third = *pThird;
    const HidManagerError status = CallFunction<Method::ReadCodepage>(
        hidDevId, values, values.first, values.second, values.third);
    if (pFirst) *pFirst = values.first;
    if (pSecond) *pSecond = values.second;
    if (pThird) *pThird = values.third;
    return status;
  });
}

uint32_t HidManagerRemoteServer::GetNumHidDevices(uint32_t hidDevId) {
  // The answer's result field is the count.
  return KVX_REMOTE_GUARD("GetNumHidDevices", ERR_FAILURE) {
    return CallAction<Method::GetNumHidDevices>(hidDevId);
  });
}

HidManagerError HidManagerRemoteServer::DisplayState(uint32_t hidDevId, uint32_t state) {
  return KVX_REMOTE_GUARD("DisplayState", ERR_FAILURE) {
    return CallAction<Method::DisplayState>(hidDevId, state);
  });
}

HidManagerError HidManagerRemoteServer::SetCommandMode(uint32_t hidDevId, uint32_t mode) {
  return KVX_REMOTE_GUARD("SetCommandMode", ERR_FAILURE) {
    return CallAction<Method::SetCommandMode>(hidDevId, mode);
  });
}

template <typename Row, typename Record>
HidManagerError HidManagerRemoteServer::ReadDeviceInfo(uint32_t selector,
                                                       _KVXUSB_DeviceInfo* pInfo) {
  Record answered{};
  const HidManagerError status = CallFunction<Row>(selector, answered);
  if (status != ERR_NONE || pInfo == nullptr) return status;
  _KVXUSB_DeviceInfo info{};
  ServerRemote::CopyIntoCallerRecord(answered, info);
  ServerRemote::PrepareDeviceInfoText(info, m_driveForm);
  *pInfo = info;
  return status;
}

HidManagerError HidManagerRemoteServer::DeviceInfoRequest(GenerationalOperation operation,
                                                          uint32_t selector,
                                                          _KVXUSB_DeviceInfo* pInfo) {
  using Id = HidManagerRemoteMethodId;
  switch (FormFor(operation).value_or(Id::GetDeviceInfo01)) {
    case Id::GetDeviceInfoVariableLength:
      return ReadDeviceInfo<Method::GetDeviceInfoVariableLength, _KVXUSB_DeviceInfo>(selector,
                                                                                     pInfo);
    case Id::GetDeviceInfoFromIdVariableLength:
      return ReadDeviceInfo<Method::GetDeviceInfoFromIdVariableLength, _KVXUSB_DeviceInfo>(
          selector, pInfo);
    case Id::GetDeviceInfo02:
      return ReadDeviceInfo<Method::GetDeviceInfo02, KVXUSB_DeviceInfo_02>(selector, pInfo);
    case Id::GetDeviceInfoFromId02:
      return ReadDeviceInfo<Method::GetDeviceInfoFromId02, KVXUSB_DeviceInfo_02>(selector,
                                                                                 pInfo);
    case Id::GetDeviceInfoFromId01:
      return ReadDeviceInfo<Method::GetDeviceInfoFromId01, KVXUSB_DeviceInfo_01>(selector,
                                                                                 pInfo);
    default:
      return ReadDeviceInfo<Method::GetDeviceInfo01, KVXUSB_DeviceInfo_01>(selector, pInfo);
  }
}

HidManagerError HidManagerRemoteServer::GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* pInfo) {
  return KVX_REMOTE_GUARD("GetDeviceInfo", ERR_FAILURE) {
    return DeviceInfoRequest(GenerationalOperation::GetDeviceInfo, index, pInfo);
  });
}

HidManagerError HidManagerRemoteServer::GetDeviceInfoFromId(uint32_t hidDevId,
                                                            _KVXUSB_DeviceInfo* pInfo) {
  return KVX_REMOTE_GUARD("GetDeviceInfoFromId", ERR_FAILURE) {
    return DeviceInfoRequest(GenerationalOperation::GetDeviceInfoFromId, hidDevId, pInfo);
  });
}

HidManagerError HidManagerRemoteServer::SetDirectMode(uint32_t hidDevId, uint32_t on) {
  return KVX_REMOTE_GUARD("SetDirectMode", ERR_FAILURE) {
    return CallAction<Method::SetDirectMode>(hidDevId, static_cast<int32_t>(on));
  });
}

HidManagerError HidManagerRemoteServer::GetDirectMode(uint32_t* pOn) {
  return KVX_REMOTE_GUARD("GetDirectMode", ERR_FAILURE) {
    int32_t value = pOn ? static_cast<int32_t>(*pOn) : 0;
    const HidManagerError status = CallFunction<Method::GetDirectMode>(0, value);
    if (pOn) *pOn = static_cast<uint32_t>(value);
    return status;
  });
}

HidManagerError HidManagerRemoteServer::SetLedMode(uint32_t hidDevId, uint32_t ledCode) {
  return KVX_REMOTE_GUARD("SetLedMode", ERR_FAILURE) {
    return CallAction<Method::SetLedMode>(hidDevId, ledCode);
  });
}

HidManagerError HidManagerRemoteServer::GetFeatureIdentifier(uint32_t hidDevId,
                                                             uint16_t* pIdentifier) {
  return KVX_REMOTE_GUARD("GetFeatureIdentifier", ERR_FAILURE) {
    uint16_t value = pIdentifier ? *pIdentifier : 0;
    const HidManagerError status = CallFunction<Method::GetFeatureIdentifier>(hidDevId, value);
    if (pIdentifier) *pIdentifier = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::TransferSettings(uint32_t hidDevId, uint32_t transferCode,
                                                         uint8_t* pBlock) {
  return KVX_REMOTE_GUARD("TransferSettings", ERR_FAILURE) {
    RemoteProtocol::HidManagerRemote_TransferSettings sent{};
    sent.transferCode = transferCode;
    if (pBlock) std::memcpy(sent.data, pBlock, sizeof(sent.data));
    RemoteProtocol::HidManagerRemote_TransferSettings answered{};
    const HidManagerError status =
        CallFunction<Method::TransferSettings>(hidDevId, answered, sent);
    if (status == ERR_NONE && pBlock) std::memcpy(pBlock, answered.data, sizeof(answered.data));
    return status;
  });
}

HidManagerError HidManagerRemoteServer::SetCommandModeEx(uint32_t hidDevId, uint32_t mode,
                                                         uint8_t* pBlock1, uint8_t* pBlock2) {
  return KVX_REMOTE_GUARD("SetCommandModeEx", ERR_FAILURE) {
    KVX_LOG_VALUE("hidDevId", "%u", hidDevId);
    KVX_LOG_VALUE("dwMode", "%u", mode);
    const RemoteProtocol::HidManagerRemote_SetCommandModeEx sent =
        ServerRemote::BuildCommandModeExRecord(mode, pBlock1, pBlock2);
    RemoteProtocol::HidManagerRemote_SetCommandModeEx answered{};
    const HidManagerError status =
        CallFunction<Method::SetCommandModeEx>(hidDevId, answered, sent);
    if (status == ERR_NONE) ServerRemote::CopyCommandModeExBack(sent, answered, pBlock1, pBlock2);
    return status;
  });
}

HidManagerError HidManagerRemoteServer::AssignButtonToMessage(uint32_t hidDevId, uint32_t button,
                                                              uint32_t message, uint32_t) {
  return KVX_REMOTE_GUARD("AssignButtonToMessage", ERR_FAILURE) {
    return CallAction<Method::AssignButtonToMessage>(hidDevId, button, message);
  });
}

HidManagerError HidManagerRemoteServer::GetButtonMessage(uint32_t hidDevId, uint32_t button,
                                                         uint32_t* pMessage, uint32_t*) {
  return KVX_REMOTE_GUARD("GetButtonMessage", ERR_FAILURE) {
    uint32_t value = pMessage ? *pMessage : 0;
    const HidManagerError status = CallFunction<Method::GetButtonMessage>(hidDevId, value, button);
    if (pMessage) *pMessage = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::EnableDeviceConnectedWithDeviceInfo(int32_t enable) {
  return KVX_REMOTE_GUARD("EnableDeviceConnectedWithDeviceInfo", ERR_FAILURE) {
    if (!FormFor(GenerationalOperation::EnableDeviceConnectedWithDeviceInfo)) {
      return NotSupported("HidManagerRemoteServer::EnableDeviceConnectedWithDeviceInfo");
    }
    return CallAction<Method::EnableDeviceConnectedWithDeviceInfo>(0, enable);
  });
}

HidManagerError HidManagerRemoteServer::GetDeviceConnectedWithDeviceInfoEnabled(
    int32_t* pEnabled) {
  return KVX_REMOTE_GUARD("GetDeviceConnectedWithDeviceInfoEnabled", ERR_FAILURE) {
    int32_t value = pEnabled ? *pEnabled : 0;
    const HidManagerError status =
        CallFunction<Method::GetDeviceConnectedWithDeviceInfoEnabled>(0, value);
    if (pEnabled) *pEnabled = value;
    return status;
  });
}

HidManagerError HidManagerRemoteServer::GetAllDeviceDescriptions(
    std::vector<_KVXUSB_DeviceDescription>& descriptions) {
  return KVX_REMOTE_GUARD("GetAllDeviceDescriptions", ERR_FAILURE) {
    if (!FormFor(GenerationalOperation::GetAllDeviceDescriptions)) {
      return NotSupported("HidManagerRemoteServer::GetAllDeviceDescriptions");
    }
    return CallFunction<Method::GetAllDeviceDescriptions>(0, descriptions);
  });
}

HidManagerError HidManagerRemoteServer::GetAll3rdPartyDevices(
    std::vector<KVXUSB_3rdPartyDevice>& devices) {
  return KVX_REMOTE_GUARD("GetAll3rdPartyDevices", ERR_FAILURE) {
    if (!FormFor(GenerationalOperation::GetAll3rdPartyDevices)) {
      return NotSupported("HidManagerRemoteServer::GetAll3rdPartyDevices");
    }
    return CallFunction<Method::GetAll3rdPartyDevices>(0, devices);
  });
}

#undef KVX_REMOTE_GUARD

// --- What the next hop does not offer -------------------------------------------------------------

HidManagerError HidManagerRemoteServer::SetZMRNumber(uint32_t, uint16_t) {
  return NotSupported("HidManagerRemoteServer::SetZMRNumber");
}
HidManagerError HidManagerRemoteServer::SetSerialNumber(uint32_t, const char*) {
  return NotSupported("HidManagerRemoteServer::SetSerialNumber");
}
HidManagerError HidManagerRemoteServer::AssignButtonToDragonForMacEvent(uint32_t, ConfigButtons,
                                                                        uint16_t, uint16_t,
                                                                        uint16_t, uint32_t) {
  return NotSupported("HidManagerRemoteServer::AssignButtonToDragonForMacEvent");
}
HidManagerError HidManagerRemoteServer::GetButtonDragonForMacEvent(uint32_t, ConfigButtons,
                                                                   uint16_t*, uint16_t*,
                                                                   uint32_t*, uint32_t*) {
  return NotSupported("HidManagerRemoteServer::GetButtonDragonForMacEvent");
}
HidManagerError HidManagerRemoteServer::SetTL2Mode(uint32_t, uint32_t) {
  return NotSupported("HidManagerRemoteServer::SetTL2Mode");
}
HidManagerError HidManagerRemoteServer::GetTL2Mode(uint32_t, uint32_t*) {
  return NotSupported("HidManagerRemoteServer::GetTL2Mode");
}
HidManagerError HidManagerRemoteServer::SetKeyboardMode(uint32_t, uint32_t) {
  return NotSupported("HidManagerRemoteServer::SetKeyboardMode");
}
HidManagerError HidManagerRemoteServer::GetKeyboardMode(uint32_t, uint32_t*) {
  return NotSupported("HidManagerRemoteServer::GetKeyboardMode");
}
HidManagerError HidManagerRemoteServer::SetProductString(uint32_t, const char*) {
  return NotSupported("HidManagerRemoteServer::SetProductString");
}
HidManagerError HidManagerRemoteServer::SetFeatureIdentifier(uint32_t, uint16_t) {
  return NotSupported("HidManagerRemoteServer::SetFeatureIdentifier");
}
HidManagerError HidManagerRemoteServer::RemoveDevice(void*, uint32_t) {
  return NotSupported("HidManagerRemoteServer::RemoveDevice");
}
HidManagerError HidManagerRemoteServer::AddDevice(void*, uint32_t) {
  return NotSupported("HidManagerRemoteServer::AddDevice");
}
HidManagerError HidManagerRemoteServer::RegisterDevice(void*) {
  return NotSupported("HidManagerRemoteServer::RegisterDevice");
}
HidManagerError HidManagerRemoteServer::SimulateButtonEvent(uint64_t, uint64_t) {
  return NotSupported("HidManagerRemoteServer::SimulateButtonEvent");
}
HidManagerError HidManagerRemoteServer::GetRegCommandMode(uint32_t, uint32_t*) {
  return NotSupported("HidManagerRemoteServer::GetRegCommandMode");
}
HidManagerError HidManagerRemoteServer::SetRegCommandMode(uint32_t, uint32_t) {
  return NotSupported("HidManagerRemoteServer::SetRegCommandMode");
}
