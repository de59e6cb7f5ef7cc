#include "DispatcherService.h"

#include <mutex>

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/Overlapped.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace {

using RemoteProtocol::AppendWire;
using RemoteProtocol::ReadWire;
using RemoteProtocol::RemoteContainerMessage;

constexpr uint32_t kPipeHandshakeId = 8001;
constexpr uint32_t kPipeHandshakeSize = 8;
constexpr uint32_t kDispatcherServerVersion = 1;
constexpr uint16_t kDeviceEventId = ToWire(HidManagerRemoteMethodId::DeviceEvent);
constexpr uint16_t kReconnectId = ToWire(HidManagerRemoteMethodId::RemoteReconnect);
constexpr uint16_t kFirstLaterMethodId = 401;
constexpr uint16_t kFileListWithHeadersSupportedId = 44;
// Room for the longest answer (a read chunk of 200000 bytes and its record), so that handing
// one to its client completes at once instead of waiting until the client took most of it.
constexpr uint32_t kPipeBufferSize = 256 * 1024;

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
  return narrow;
}

std::wstring PipeNameFor(const RemoteChannelNames& names, uint32_t sessionId) {
  return std::wstring(names.PipeName) + L"_" + std::to_wstring(sessionId);
}

HandleHolderPtr CreateManualEvent(const wchar_t* name) {
  return MakeKernelHandleHolder(::CreateEventW(nullptr, TRUE, FALSE, name));
}

// The message an answer carries, without its container (the server never unwraps one).
void Unwrapped(const uint8_t*& data, size_t& size) {
  const uint8_t* inner = nullptr;
  uint32_t innerSize = 0;
  if (RemoteContainerMessage::Unwrap(data, size, inner, innerSize)) {
    data = inner;
    size = innerSize;
  }
}

uint16_t RequestMethodId(const uint8_t* data, size_t size) {
  Unwrapped(data, size);
  return size >= sizeof(uint16_t) ? ReadWire<uint16_t>(data) : 0;
}

std::vector<uint8_t> Head(uint16_t methodId, uint32_t value) {
  std::vector<uint8_t> message;
  AppendWire(message, methodId);
  AppendWire(message, value);
  return message;
}

}  // namespace

DispatcherService::DispatcherService(const StandInOptions& options, uint32_t sessionId,
                                     std::optional<std::wstring> farEnd)
    : m_options(options),
      m_names(RemoteChannelTable::Get(options.channel)),
      m_pipeName(PipeNameFor(m_names, sessionId)),
      m_recorder(options.recordPath),
      m_transit(options.timingPath) {
  if (farEnd) {
    m_farEnd = std::make_unique<FarEndLink>(
        ChannelTransport::ChannelPipeName(*farEnd, m_names.ChannelName), options.chunkSize,
        m_recorder, [this](const std::vector<uint8_t>& message, int64_t firstChunkTick) {
          HandleFarEndMessage(message, firstChunkTick);
        },
        [this] { HandleFarEndLost(); });
  }
}

int DispatcherService::Run() {
  m_recorder.Line("start " + Narrow(m_options.modeName) + " channel " +
                  std::to_string(static_cast<uint32_t>(m_options.channel)) + " pipe " +
                  Narrow(m_pipeName));
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, m_names.SingleInstanceMutexName);
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  m_mutex = MakeKernelHandleHolder(mutex);
  if (m_mutex->IsEmpty() || existed) {
    m_recorder.Line("already-running");
    return kAlreadyRunning;
  }
  m_requestShutdown = CreateManualEvent(m_names.RequestShutdownEvent);
  if (m_requestShutdown->IsEmpty()) return kCannotServe;
  if (m_options.mutexWithoutShutdownEvent) {
    // As an older dispatcher: the mutex alone.
    m_recorder.Line("no-shutdown-event");
  } else {
    if (!CreateStatusEvents()) return kCannotServe;
    m_pipeServer.Start([this](HANDLE stopEvent) { return ServePipe(stopEvent); });
    if (m_farEnd) {
      m_farEnd->Start();
    } else {
      m_recorder.Line("no-far-end");
    }
  }
  ::WaitForSingleObject(m_requestShutdown->Get(), INFINITE);
  m_recorder.Line("stopping");
  StopAll();
  m_transit.Write();
  m_recorder.Line("stop");
  return 0;
}

// Events may outlive a previous run in another holder's hands: each gets its state anew.
bool DispatcherService::CreateStatusEvents() {
  m_shutdown = CreateManualEvent(m_names.ShutdownEventName);
  m_initialized = CreateManualEvent(m_names.InitializedEventName);
  m_connected = CreateManualEvent(m_names.ConnectedEventName);
  if (m_shutdown->IsEmpty() || m_initialized->IsEmpty() || m_connected->IsEmpty()) return false;
  if (m_options.shutdownAlreadySet) {
    ::SetEvent(m_shutdown->Get());
  } else {
    ::ResetEvent(m_shutdown->Get());
  }
  ::ResetEvent(m_initialized->Get());
  ::ResetEvent(m_connected->Get());
  return true;
}

void DispatcherService::StopAll() {
  if (m_shutdown) ::SetEvent(m_shutdown->Get());
  if (m_initialized) ::ResetEvent(m_initialized->Get());
  if (m_connected) ::ResetEvent(m_connected->Get());
  m_pipeServer.Stop(true);
  if (m_farEnd) m_farEnd->Stop();
  std::vector<std::shared_ptr<PipeClient>> clients;
  {
    std::lock_guard<CriticalSection> guard(m_clientsLock);
    clients = m_allClients;
  }
  for (const auto& client : clients) client->reader.Stop(true);
}

DWORD DispatcherService::ServePipe(HANDLE stopEvent) {
  for (;;) {
    bool stopped = false;
    HANDLE pipe = AwaitPipeClient(stopEvent, stopped);
    if (stopped) return 0;
    if (pipe != nullptr) StartClient(pipe);
  }
}

// Makes a pipe instance and waits for a client to connect to it; null when none connected.
// Initialized is set once the first instance exists, so a client that sees it finds the pipe.
HANDLE DispatcherService::AwaitPipeClient(HANDLE stopEvent, bool& stopped) {
  HANDLE pipe = ::CreateNamedPipeW(m_pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0,
                                   nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    m_recorder.Line("pipe-create-failed " + std::to_string(::GetLastError()));
    stopped = ::WaitForSingleObject(stopEvent, 100) == WAIT_OBJECT_0;
    return nullptr;
  }
  if (!m_serving) {
    m_serving = true;
    if (!m_options.neverInitialized) ::SetEvent(m_initialized->Get());
    m_recorder.Line("serving");
  }
  HandleHolderPtr event = CreateManualEvent(nullptr);
  OVERLAPPED overlapped{};
  overlapped.hEvent = event->Get();
  DWORD code = ::ConnectNamedPipe(pipe, &overlapped) ? 0 : ::GetLastError();
  if (code == ERROR_IO_PENDING) {
    HANDLE handles[] = {overlapped.hEvent, stopEvent};
    if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
      ::CloseHandle(pipe);
      stopped = true;
      return nullptr;
    }
    DWORD ignored = 0;
    code = ::GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) ? 0 : ::GetLastError();
  }
  if (code != 0 && code != ERROR_PIPE_CONNECTED) {
    m_recorder.Line("pipe-connect-failed " + std::to_string(code));
    ::CloseHandle(pipe);
    return nullptr;
  }
  return pipe;
}

void DispatcherService::StartClient(HANDLE pipe) {
  auto client = std::make_shared<PipeClient>(pipe);
  {
    std::lock_guard<CriticalSection> guard(m_clientsLock);
    m_allClients.push_back(client);
  }
  // The service keeps every client until the process ends, so the thread's reference stays good.
  PipeClient* raw = client.get();
  client->reader.Start([this, raw](HANDLE stopEvent) { return ReadClient(*raw, stopEvent); });
}

DWORD DispatcherService::ReadClient(PipeClient& client, HANDLE stopEvent) {
  std::vector<uint8_t> buffer(kPipeReadSize);
  bool handshaken = false;
  bool droppingFragments = false;  // a request longer than any the server sends: all of it goes
  for (;;) {
    const Overlapped::ReadResult read = client.Read(buffer.data(), kPipeReadSize, stopEvent);
    if (read.interrupted) break;
    if (read.error == ERROR_MORE_DATA) {
      if (!droppingFragments) m_recorder.Line("request-too-long " + std::to_string(client.id));
      droppingFragments = true;
      continue;
    }
    if (read.error != 0) {
      m_recorder.Line("pipe-closed " + std::to_string(client.id) + " " + std::to_string(read.error));
      break;
    }
    if (droppingFragments) {
      droppingFragments = false;
      continue;
    }
    const int64_t readTick = TransitLog::Now();
    const bool goOn =
        handshaken ? HandleRequest(client, buffer.data(), read.numberOfBytesRead, readTick)
                   : AnswerPipeHandshake(client, buffer.data(), read.numberOfBytesRead);
    if (!goOn) break;
    handshaken = true;
  }
  if (client.id != 0) m_registry.Remove(client.id);
  client.Close();
  return 0;
}

bool DispatcherService::AnswerPipeHandshake(PipeClient& client, const uint8_t* data, size_t size) {
  m_recorder.Bytes("pipe-handshake", data, size);
  if (size < kPipeHandshakeSize || ReadWire<uint32_t>(data) != kPipeHandshakeId) {
    m_recorder.Line("bad-pipe-handshake");
    return false;
  }
  client.Write(PipeHandshakeAnswer());
  m_recorder.Line("client " + std::to_string(m_registry.Add(client.shared_from_this())));
  if (m_options.injectedMessage) {
    client.Write(*m_options.injectedMessage);
    m_recorder.Line("injected " + std::to_string(client.id));
  }
  if (m_options.overLongMessage) {
    std::vector<uint8_t> message(kOverLongMessageSize);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
    client.Write(message);
    m_recorder.Line("over-long " + std::to_string(client.id));
  }
  return true;
}

std::vector<uint8_t> DispatcherService::PipeHandshakeAnswer() const {
  const HandshakeFault fault = m_options.handshake;
  std::vector<uint8_t> answer;
  AppendWire(answer, fault == HandshakeFault::WrongId ? kPipeHandshakeId + 1 : kPipeHandshakeId);
  AppendWire(answer, fault == HandshakeFault::WrongVersion ? kDispatcherServerVersion + 1
                                                           : kDispatcherServerVersion);
  AppendWire(answer, kRemoteClientVersion);
  AppendWire(answer, uint32_t{fault == HandshakeFault::Rejected ? 1u : 0u});
  if (fault == HandshakeFault::Short) answer.pop_back();
  return answer;
}

bool DispatcherService::HandleRequest(PipeClient& client, const uint8_t* data, size_t size,
                                      int64_t readTick) {
  const std::string id = std::to_string(client.id);
  m_recorder.Bytes("request " + id, data, size);
  if (m_options.breakPipe) {
    m_recorder.Line("break-pipe " + id);
    return false;
  }
  const uint16_t methodId = RequestMethodId(data, size);
  const bool firstGenerationRefuses =
      m_options.firstGeneration &&
      (methodId >= kFirstLaterMethodId || methodId == kFileListWithHeadersSupportedId);
  if ((m_options.olderClient && methodId >= kFirstLaterMethodId) || firstGenerationRefuses) {
    // A client of the first generation knows none of the later ids.
    client.Write(Head(methodId, RemoteProtocol::kResultNotSupported));
    m_recorder.Line("older-client-answer " + id);
    return true;
  }
  std::vector<uint8_t> packet;
  AppendWire(packet, client.id);
  packet.insert(packet.end(), data, data + size);
  if (!m_farEnd || !m_farEnd->Send(packet)) m_recorder.Line("far-end-not-connected " + id);
  m_transit.Request(methodId, readTick, TransitLog::Now());
  return true;
}

void DispatcherService::HandleFarEndMessage(const std::vector<uint8_t>& message,
                                            int64_t firstChunkTick) {
  const int64_t joinedTick = TransitLog::Now();
  m_recorder.Bytes("far", message.data(), message.size());
  if (message.size() < RemoteProtocol::kClientIdSize) return;
  const uint32_t clientId = ReadWire<uint32_t>(message.data());
  if (clientId == RemoteProtocol::kHandshakeClientId) {
    HandleFarEndHandshakeReply();
    return;
  }
  std::shared_ptr<PipeClient> client = m_registry.Find(clientId);
  if (!client) {
    m_recorder.Line("no-client " + std::to_string(clientId));
    return;
  }
  const uint8_t* payload = message.data() + RemoteProtocol::kClientIdSize;
  size_t size = message.size() - RemoteProtocol::kClientIdSize;
  Unwrapped(payload, size);
  const bool isEvent = size >= sizeof(uint16_t) && ReadWire<uint16_t>(payload) == kDeviceEventId;
  if (!isEvent) {
    if (m_options.dropResponses) {
      m_recorder.Line("dropped " + std::to_string(clientId));
      return;
    }
    if (m_options.responseDelayMs != 0) ::Sleep(m_options.responseDelayMs);
    if (m_options.replacementResponse) {
      payload = m_options.replacementResponse->data();
      size = m_options.replacementResponse->size();
    }
  }
  const uint16_t answerId = size >= sizeof(uint16_t) ? ReadWire<uint16_t>(payload) : 0;
  std::vector<uint8_t> patched;
  if (!isEvent && m_options.responsePatch && answerId == m_options.responsePatch->methodId) {
    const StandInOptions::ResponsePatch& patch = *m_options.responsePatch;
    patched.assign(payload, payload + size);
    for (size_t i = 0; i < patch.bytes.size() && patch.offset + i < patched.size(); ++i) {
      patched[patch.offset + i] = patch.bytes[i];
    }
    payload = patched.data();
    m_recorder.Line("patched " + std::to_string(clientId));
  }
  const int64_t writingTick = TransitLog::Now();
  if (!client->Write(payload, size)) m_recorder.Line("write-failed " + std::to_string(clientId));
  if (!isEvent) {
    m_transit.Answer(answerId, firstChunkTick, joinedTick, writingTick, TransitLog::Now());
  }
  if (!isEvent && m_options.disconnectAfterMethod && answerId == *m_options.disconnectAfterMethod &&
      !m_disconnectedOnce.exchange(true)) {
    ::ResetEvent(m_connected->Get());
    m_recorder.Line("disconnected " + std::to_string(clientId));
  }
}

void DispatcherService::HandleFarEndHandshakeReply() {
  m_recorder.Line("far-handshake-reply");
  if (!m_options.connectedHeldClear) ::SetEvent(m_connected->Get());
  if (!m_farEndAnsweredBefore.exchange(true)) return;
  // The far end came back: every server hears of it.
  const std::vector<uint8_t> reconnect = Head(kReconnectId, 0);
  for (const auto& client : m_registry.All()) {
    client->Write(reconnect);
    m_recorder.Line("reconnect " + std::to_string(client->id));
  }
}

void DispatcherService::HandleFarEndLost() {
  ::ResetEvent(m_connected->Get());
  m_recorder.Line("far-end-lost");
}
