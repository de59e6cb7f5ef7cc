#include "ServerLib/Remote/DispatcherClient.h"

#include <shellapi.h>

#include <mutex>
#include <string>
#include <vector>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/Overlapped.h"
#include "CommonLib/SessionSystem.h"
#include "CommonLib/Wait.h"
#include "CommonLib/WindowsAPI.h"
#include "RemoteProtocol/WireBytes.h"
#include "ServerLib/HidManagerModeHelper.h"
#include "ServerLib/RedirectionServerExpansion.h"
#include "ServerLib/Remote/PipeHelper.h"

using RemoteProtocol::AppendWire;
using RemoteProtocol::ReadWire;

namespace {

constexpr uint32_t kPipeHandshakeId = 8001;
constexpr uint32_t kClientProtocolVersion = 1;
constexpr uint32_t kDispatcherServerVersion = 1;
constexpr uint32_t kHandshakeAnswerSize = 16;

constexpr uint16_t kDispatcherErrorInvalidState = 301;
constexpr uint32_t kStatusNotConnected = 11;

constexpr int kConnectPasses = 5;
constexpr int kMutexTests = 20;
constexpr int kShutdownEventAttempts = 10;
constexpr int kPipeAttempts = 50;
constexpr int kInitializationTests = 20;
constexpr DWORD kRetryPauseMs = 100;
constexpr DWORD kConnectionWaitMs = 30000;

// Errors after which no read of the pipe can succeed. A pipe the dispatcher disconnected gives
// ERROR_PIPE_NOT_CONNECTED at once on every read: reading on would spin.
bool IsNonRecoverable(uint32_t error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_INVALID_HANDLE ||
         error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

// One opened pipe. The reader that reads from it closes it; the writer holds the lock for a
// whole write and finds a closed pipe refused, so a request never meets a stale handle value.
class DispatcherPipe {
 public:
  explicit DispatcherPipe(ScopedHandle2 handle) : m_handle(std::move(handle)) {}
  ~DispatcherPipe() { Close(); }
  DispatcherPipe(const DispatcherPipe&) = delete;
  DispatcherPipe& operator=(const DispatcherPipe&) = delete;

  // Valid until Close, which only the reader (or the last owner) calls.
  HANDLE ReadHandle() const { return m_handle.Get(); }

  // 0, a system code, or ERROR_INVALID_HANDLE once the pipe is closed.
  uint32_t Write(const void* data, uint32_t length, DWORD timeoutMs) {
    std::lock_guard<CriticalSection> guard(m_lock);
    if (m_closing || !m_handle) return ERROR_INVALID_HANDLE;
    return Overlapped::Write(m_handle.Get(), data, length, timeoutMs);
  }

  // A write in progress is cancelled (again, until the lock is free, in case one began after the
  // first cancel), so closing never waits for the dispatcher to read.
  void Close() {
    if (m_closing.exchange(true)) return;
    while (!m_lock.try_lock()) {
      ::CancelIoEx(m_handle.Get(), nullptr);
      ::Sleep(1);
    }
    m_handle.Reset();
    m_lock.unlock();
  }

 private:
  CriticalSection m_lock;
  std::atomic<bool> m_closing{false};
  ScopedHandle2 m_handle;
};

// What the client shares with its reader threads: a reader that outlives a bounded stop still
// finds its state, and finds no owner once the client is gone.
struct DispatcherLink {
  std::atomic<uint32_t> state{static_cast<uint32_t>(PipeState::None)};
  std::atomic<uint32_t> remoteClientVersion{0};
  CriticalSection ownerLock;  // held while a message is with the owner
  IDispatcherClientOwner* owner = nullptr;

  void Deliver(const uint8_t* message, uint32_t length) {
    std::lock_guard<CriticalSection> guard(ownerLock);
    if (owner) owner->ProcessMessageFromRemoteClient(message, length);
  }

  void NotifyPipeEnded() {
    std::lock_guard<CriticalSection> guard(ownerLock);
    if (owner) owner->OnPipeEnded();
  }

  void SendDispatcherError() {
    KVX_TRACE("DispatcherClient::SendDispatcherError");
    std::vector<uint8_t> signal;
    AppendWire(signal, kDispatcherErrorInvalidState);
    AppendWire(signal, kStatusNotConnected);
    Deliver(signal.data(), static_cast<uint32_t>(signal.size()));
  }

  // The dispatcher's handshake answer; false (logged) when it is refused.
  bool AcceptHandshakeAnswer(const uint8_t* buffer, uint32_t length) {
    KVX_LOG_INFO("PipeState::PipeOpened in ProcessMessageFromDispatcherServer");
    if (length < kHandshakeAnswerSize) {
      KVX_LOG_ERROR_CODE(length, "bufferLength < sizeof (InitialiseConnectionMessageResponse)");
      return false;
    }
    const uint32_t id = ReadWire<uint32_t>(buffer);
    if (id != kPipeHandshakeId) {
      KVX_LOG_ERROR_CODE(id, "invalid message id");
      return false;
    }
    const uint32_t serverVersion = ReadWire<uint32_t>(buffer + 4);
    const uint32_t clientVersion = ReadWire<uint32_t>(buffer + 8);
    const bool rejected = ReadWire<uint32_t>(buffer + 12) != 0;
    KVX_LOG_VALUE("DispatcherServerVersion", "%u", serverVersion);
    KVX_LOG_VALUE("RemoteClientVersion", "%u", clientVersion);
    KVX_LOG_VALUE("IsRejectedByispatcher", "%s", rejected ? "yes" : "no");
    if (rejected) {
      KVX_LOG_ERROR("", "connection rejected by dispatcher");
      return false;
    }
    if (serverVersion != kDispatcherServerVersion) {
      KVX_LOG_ERROR_CODE(serverVersion, "invalid protocol version");
      return false;
    }
    remoteClientVersion = clientVersion;
    state = static_cast<uint32_t>(PipeState::Initialized);
    KVX_LOG_VALUE("State", "%u", static_cast<uint32_t>(PipeState::Initialized));
    return true;
  }

  void ProcessMessageFromDispatcherServer(const uint8_t* buffer, uint32_t length) {
    KVX_TRACE("DispatcherClient::ProcessMessageFromDispatcherServer");
    KVX_LOG_PARAM("bufferLength", "%u", length);
    const uint32_t current = state;
    switch (static_cast<PipeState>(current)) {
      case PipeState::PipeOpened:
        if (!AcceptHandshakeAnswer(buffer, length)) SendDispatcherError();
        return;
      case PipeState::Initialized:
        Deliver(buffer, length);
        return;
      default:
        KVX_LOG_ERROR_CODE(current, "invalid state in DispatcherClient::ProcessMessageFromDispatcherServer");
        return;
    }
  }

  // The reader thread's body. A message longer than the buffer arrives as a read ending in
  // ERROR_MORE_DATA and the reads of its rest: every piece of it is dropped. One buffer serves
  // every read: only the bytes a read gave are handed on (and copied by the owner), so clearing
  // it per read would only cost a pass over 210000 bytes for each message.
  DWORD PipeReaderThread(DispatcherPipe& pipe, HANDLE stopEvent) {
    KVX_TRACE("DispatcherClient::PipeReaderThread");
    std::vector<uint8_t> buffer(DispatcherClient::kReadBufferSize);
    bool droppingRest = false;
    bool ended = false;
    for (;;) {
      const Overlapped::ReadResult read = Overlapped::Read(
          pipe.ReadHandle(), buffer.data(), DispatcherClient::kReadBufferSize, {stopEvent});
      if (read.interrupted) break;
      if (read.error == ERROR_MORE_DATA) {
        KVX_LOG_ERROR_CODE(read.error, "Read failed in DispatcherClient::PipeReaderThread");
        droppingRest = true;
        continue;
      }
      if (read.error != 0) {
        KVX_LOG_ERROR_CODE(read.error, "Read failed in DispatcherClient::PipeReaderThread");
        if (IsNonRecoverable(read.error)) {
          KVX_LOG_ERROR_CODE(read.error, "Non-recoverable error in DispatcherClient::PipeReaderThread");
          ended = true;
          break;
        }
        continue;
      }
      if (droppingRest) {
        droppingRest = false;
        KVX_LOG_ERROR_CODE(read.numberOfBytesRead, "rest of an over-long message dropped");
        continue;
      }
      ProcessMessageFromDispatcherServer(buffer.data(), read.numberOfBytesRead);
    }
    KVX_LOG_INFO("closing pipe");
    pipe.Close();
    if (ended) NotifyPipeEnded();
    KVX_LOG_INFO("stopping reader thread");
    return 0;
  }
};

DispatcherClient::DispatcherClient(HidManagerMode mode,
                                   std::shared_ptr<RedirectionServerExpansion> expansion,
                                   RemoteChannelId channel, DWORD writeTimeoutMs)
    : m_mode(mode),
      m_names(RemoteChannelTable::Get(channel)),
      m_expansion(std::move(expansion)),
      m_writeTimeoutMs(writeTimeoutMs),
      m_link(std::make_shared<DispatcherLink>()) {}

DispatcherClient::~DispatcherClient() {
  StopReader(false);
  std::lock_guard<CriticalSection> guard(m_link->ownerLock);
  m_link->owner = nullptr;
}

void DispatcherClient::SetOwner(IDispatcherClientOwner* owner) {
  std::lock_guard<CriticalSection> guard(m_link->ownerLock);
  m_link->owner = owner;
}

PipeState DispatcherClient::GetState() const { return static_cast<PipeState>(m_link->state.load()); }

uint32_t DispatcherClient::GetRemoteClientVersion() const { return m_link->remoteClientVersion; }

bool DispatcherClient::Connect() {
  KVX_TRACE("DispatcherClient::Connect");
  for (int pass = 1; pass <= kConnectPasses; ++pass) {
    const PassOutcome outcome = ConnectPass();
    if (outcome == PassOutcome::Connected) return true;
    if (outcome == PassOutcome::GiveUp) return false;
    ::Sleep(kRetryPauseMs);
  }
  KVX_LOG_ERROR("", "initialization failed");
  return false;
}

DispatcherClient::PassOutcome DispatcherClient::ConnectPass() {
  if (!EnsureDispatcherRuns()) return PassOutcome::Failed;
  const PassOutcome state = CheckDispatcherState();
  if (state != PassOutcome::Connected) return state;
  ScopedHandle2 initialized;
  if (!OpenStatusEvents(initialized)) return PassOutcome::Failed;
  std::shared_ptr<DispatcherPipe> pipe = OpenPipe();
  if (!pipe) return PassOutcome::Failed;
  // The old reader closes the old pipe before the new one is kept, so it never meets it.
  StopReader(true);
  KVX_LOG_INFO("connected to dispatcher");
  m_link->state = static_cast<uint32_t>(PipeState::PipeOpened);
  std::vector<uint8_t> handshake;
  AppendWire(handshake, kPipeHandshakeId);
  AppendWire(handshake, kClientProtocolVersion);
  const uint32_t written =
      pipe->Write(handshake.data(), static_cast<uint32_t>(handshake.size()), m_writeTimeoutMs);
  if (written != 0) {
    KVX_LOG_ERROR_CODE(written, "Write failed in DispatcherClient::ConnectToServer");
    return PassOutcome::Failed;
  }
  // Kept only now, so that no request of another thread precedes the handshake on this pipe.
  {
    std::lock_guard<CriticalSection> guard(m_pipeSlotLock);
    m_pipe = pipe;
  }
  if (!StartReader(pipe)) return PassOutcome::GiveUp;
  return AwaitInitialization(initialized.Get());
}

bool DispatcherClient::EnsureDispatcherRuns() {
  if (DoesServerMutexExist()) return true;
  KVX_LOG_INFO("starting dispatcher");
  if (!StartServer()) {
    KVX_LOG_ERROR("", "cannot start dispatcher process");
    return false;
  }
  KVX_LOG_INFO("waiting for dispatcher");
  for (int test = 1; test <= kMutexTests; ++test) {
    if (DoesServerMutexExist()) return true;
    ::Sleep(kRetryPauseMs);
  }
  KVX_LOG_ERROR("", "dispatcher not started");
  return false;
}

DispatcherClient::PassOutcome DispatcherClient::CheckDispatcherState() {
  KVX_LOG_INFO("waiting for dispatcher events");
  for (int attempt = 1; attempt <= kShutdownEventAttempts; ++attempt) {
    ScopedHandle2 shutdown(::OpenEventW(SYNCHRONIZE, FALSE, m_names.ShutdownEventName));
    if (shutdown) {
      if (::WaitForSingleObject(shutdown.Get(), 0) == WAIT_OBJECT_0) {
        KVX_LOG_ERROR("", "dispatcher is closing");
        return PassOutcome::Failed;
      }
      return PassOutcome::Connected;
    }
    KVX_LOG_LAST_ERROR("OpenEventW failed");
    ::Sleep(kRetryPauseMs);
  }
  if (DoesServerMutexExist()) {
    KVX_LOG_ERROR("", "failed to open dispatcher shutdown event, older dispatcher version");
    return PassOutcome::GiveUp;
  }
  KVX_LOG_ERROR("", "failed to open dispatcher shutdown event");
  return PassOutcome::Failed;
}

bool DispatcherClient::OpenStatusEvents(ScopedHandle2& initialized) {
  auto connected = std::make_unique<NoCloseEvent>(m_names.ConnectedEventName);
  const bool connectedOpened = connected->Open();
  {
    std::lock_guard<CriticalSection> guard(m_pipeSlotLock);
    m_connectedEvent = std::move(connected);
  }
  if (!connectedOpened) {
    KVX_LOG_LAST_ERROR("OpenEventW failed");
    KVX_LOG_ERROR("", "failed to open dispatcher state event");
    return false;
  }
  initialized.Reset(::OpenEventW(SYNCHRONIZE, FALSE, m_names.InitializedEventName));
  if (!initialized) {
    KVX_LOG_LAST_ERROR("OpenEventW failed");
    KVX_LOG_ERROR("", "failed to open dispatcher initialized event");
    return false;
  }
  return true;
}

std::shared_ptr<DispatcherPipe> DispatcherClient::OpenPipe() {
  KVX_LOG_INFO("connecting to dispatcher");
  ScopedHandle2 pipe;
  for (int attempt = 1; attempt <= kPipeAttempts && !pipe; ++attempt) {
    const std::wstring name = PipeHelper::GetPipeName(m_mode, m_names.PipeName);
    pipe.Reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) {
      KVX_LOG_LAST_ERROR("CreateFile(pipe) failed");
      ::Sleep(kRetryPauseMs);
    }
  }
  if (!pipe) {
    KVX_LOG_ERROR("", "failed to connect to named pipe");
    return nullptr;
  }
  if (!IsServedInThisSession(pipe.Get())) return nullptr;
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) {
    KVX_LOG_LAST_ERROR("SetNamedPipeHandleState failed in DispatcherClient::ConnectToServer");
    return nullptr;
  }
  return std::make_shared<DispatcherPipe>(std::move(pipe));
}

// The pipe's name is easy to guess: a server of another Windows session could pose as this
// session's dispatcher. The session of this process comes through the session seam.
bool DispatcherClient::IsServedInThisSession(HANDLE pipe) {
  ULONG serverSession = 0;
  if (!::GetNamedPipeServerSessionId(pipe, &serverSession)) {
    KVX_LOG_LAST_ERROR("GetNamedPipeServerSessionId failed in DispatcherClient::ConnectToServer");
    return false;
  }
  DWORD ownSession = 0;
  if (!SessionSystem().ProcessIdToSessionId(::GetCurrentProcessId(), &ownSession)) {
    KVX_LOG_LAST_ERROR("ProcessIdToSessionId failed in DispatcherClient::ConnectToServer");
    return false;
  }
  if (serverSession != ownSession) {
    KVX_LOG_VALUE("pipeServerSessionId", "%lu", serverSession);
    KVX_LOG_ERROR_CODE(ownSession, "pipe server runs in another session");
    return false;
  }
  return true;
}

bool DispatcherClient::StartReader(const std::shared_ptr<DispatcherPipe>& pipe) {
  KVX_LOG_INFO("starting reader thread");
  auto reader = std::make_unique<StoppableThread>();
  std::shared_ptr<DispatcherLink> link = m_link;
  const bool started = reader->Start([link, pipe](HANDLE stopEvent) {
    return GuardedCall(KVX_GUARD_SITE("DispatcherClient::PipeReaderThread failed"), DWORD{1},
                       [&] { return link->PipeReaderThread(*pipe, stopEvent); });
  });
  if (!started) {
    KVX_LOG_ERROR("", "failed to start read thread in DispatcherClient::ConnectToServer");
    pipe->Close();
    return false;
  }
  m_reader = std::move(reader);
  return true;
}

DispatcherClient::PassOutcome DispatcherClient::AwaitInitialization(HANDLE initialized) {
  KVX_LOG_INFO("waiting for connection");
  const HANDLE handles[] = {initialized, m_reader->GetThreadHandle()};
  const Wait::Result waited = Wait::ForAnyOfMultipleObjects(2, handles, kConnectionWaitMs);
  if (!waited.Succeeded) {
    KVX_LOG_ERROR("", "waiting for connection failed in DispatcherClient::Connect");
    return PassOutcome::Failed;
  }
  if (waited.Index == 1) {
    KVX_LOG_ERROR("", "pipe reader thread stopped");
    return PassOutcome::Failed;
  }
  if (waited.Index != 0) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(waited.Index), "invalid index");
    return PassOutcome::GiveUp;
  }
  KVX_LOG_INFO("dispatcher initialized");
  {
    std::lock_guard<CriticalSection> guard(m_pipeSlotLock);
    if (m_connectedEvent && m_connectedEvent->IsSet()) KVX_LOG_INFO("dispatcher connected to remote");
  }
  KVX_LOG_INFO("waiting for pipe initialization");
  for (int test = 1; test <= kInitializationTests; ++test) {
    if (GetState() == PipeState::Initialized) {
      KVX_LOG_INFO("initialization completed");
      KVX_LOG_INFO("initialization completed");
      return PassOutcome::Connected;
    }
    ::Sleep(kRetryPauseMs);
  }
  KVX_LOG_ERROR("", "pipe reader not initialized");
  return PassOutcome::Failed;
}

void DispatcherClient::StopReader(bool logPrevious) {
  if (!m_reader) return;
  if (logPrevious) KVX_LOG_INFO("stopping previous reader thread");
  m_reader->Stop(true);
  m_reader.reset();
}

bool DispatcherClient::DoesServerMutexExist() {
  ScopedHandle2 mutex(::OpenMutexW(SYNCHRONIZE, FALSE, m_names.SingleInstanceMutexName));
  if (mutex) {
    KVX_LOG_INFO("mutex exists");
    return true;
  }
  if (::GetLastError() != ERROR_FILE_NOT_FOUND) KVX_LOG_LAST_ERROR("OpenMutex failed");
  return false;
}

bool DispatcherClient::StartServer() {
  KVX_TRACE("DispatcherClient::StartServer");
  const std::wstring path =
      WindowsAPI::ReplaceFileName(m_expansion->GetDispatcherPath(), kDispatcherProgram);
  KVX_LOG_INFO("mutex does not exists, starting dispatcher");
  KVX_LOG_VALUE("dispatcherPath", "%S", path.c_str());
  std::wstring parameters;
  if (HidManagerModeHelper::IsRemoteMode(m_mode)) {
    parameters = std::wstring(HidManagerModeHelper::ToString(m_mode));
    KVX_LOG_VALUE("commandLine", "%S", parameters.c_str());
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = path.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOW;
  if (!::ShellExecuteExW(&info)) {
    KVX_LOG_LAST_ERROR("ShellExecuteEx failed in DispatcherClient::StartServer");
    return false;
  }
  KVX_LOG_INFO("dispatcher started");
  return true;
}

std::shared_ptr<DispatcherPipe> DispatcherClient::CurrentPipe() {
  std::lock_guard<CriticalSection> guard(m_pipeSlotLock);
  return m_pipe;
}

bool DispatcherClient::SendToDispatcherServer(const uint8_t* buffer, uint32_t length) {
  KVX_TRACE("DispatcherClient::SendToDispatcherServer");
  KVX_LOG_PARAM("bufferLength", "%u", length);
  bool connected = false;
  {
    std::lock_guard<CriticalSection> guard(m_pipeSlotLock);
    connected = m_connectedEvent && m_connectedEvent->IsSet();
  }
  if (!connected) {
    KVX_LOG_ERROR("", "Dispatcher is not connected to remote client");
    return false;
  }
  std::shared_ptr<DispatcherPipe> pipe = CurrentPipe();
  const uint32_t written = pipe ? pipe->Write(buffer, length, m_writeTimeoutMs) : ERROR_INVALID_HANDLE;
  if (written != 0) {
    KVX_LOG_ERROR_CODE(written, "Write failed in DispatcherClient::SendToDispatcherServer");
    return false;
  }
  return true;
}

void DispatcherClient::Disconnect() {
  KVX_TRACE("DispatcherClient::Disconnect");
  StopReader(false);
  m_link->state = static_cast<uint32_t>(PipeState::Disconnected);
}
