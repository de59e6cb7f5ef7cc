// The server's end of the pipe its channel's dispatcher serves in this session: it makes sure
// the dispatcher runs (starting it when its single-instance mutex is missing), watches the
// dispatcher's named events, opens the pipe, performs the pipe handshake, runs the reader
// thread that hands every message to the owner and writes the owner's requests.
//
// The pipe is one shared object: the reader thread that reads from it is the one that closes it
// (when stopped, or when the pipe broke), under the lock the writer holds for a write, so a
// request is never written to a closed (and perhaps reused) handle. A new Connect stops the
// previous reader before it keeps a new pipe. A server of the pipe name in another Windows
// session is refused: the name is predictable.
//
// Requests are written with a bound: a dispatcher that stops reading fails the request with
// ERROR_TIMEOUT instead of holding the owner's send lock forever.
//
// Threads: Connect, Disconnect and SendToDispatcherServer run on the owner's threads (the owner
// serialises its sends and its Connect/Disconnect); the reader thread runs the owner's message
// processing. No message reaches the owner once the destructor has returned.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "CommonLib/ChannelTable.h"
#include "CommonLib/CriticalSection.h"
#include "CommonLib/NoCloseEvent.h"
#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/StoppableThread.h"
#include "ServerLib/HidManagerMode.h"

class RedirectionServerExpansion;

// What the dispatcher client hands its messages to: the remote HID-manager server.
class IDispatcherClientOwner {
 public:
  // Every message read from the pipe after the handshake (a protocol message without client
  // id), and {u16 301, u32 11} when the dispatcher's handshake answer is refused.
  virtual void ProcessMessageFromRemoteClient(const uint8_t* message, uint32_t length) = 0;
  // The reader reached the pipe's end (broken or disconnected by the dispatcher): no answer
  // will come for a request still waiting. Not called when the reader was stopped.
  virtual void OnPipeEnded() {}

 protected:
  ~IDispatcherClientOwner() = default;
};

enum class PipeState : uint32_t {
  None = 0,
  PipeOpened = 1,
  Initialized = 2,
  Disconnected = 3,
};

class DispatcherPipe;
struct DispatcherLink;

class DispatcherClient {
 public:
  static constexpr wchar_t kDispatcherProgram[] = L"KVXDispatcherS.EXE";
  // One read takes at most this many bytes; a longer message is dropped whole.
  static constexpr uint32_t kReadBufferSize = 210000;
  // How long a request may wait for the dispatcher to take it.
  static constexpr DWORD kRequestWriteTimeoutMs = 30000;

  // Throws std::out_of_range for a channel without an entry. The owner is set afterwards.
  DispatcherClient(HidManagerMode mode, std::shared_ptr<RedirectionServerExpansion> expansion,
                   RemoteChannelId channel, DWORD writeTimeoutMs = kRequestWriteTimeoutMs);
  ~DispatcherClient();

  DispatcherClient(const DispatcherClient&) = delete;
  DispatcherClient& operator=(const DispatcherClient&) = delete;

  void SetOwner(IDispatcherClientOwner* owner);

  // True once the dispatcher runs, the pipe is open, the handshake answer was accepted and the
  // reader runs. Up to 5 passes. Passes on the exceptions of the pipe naming.
  bool Connect();
  // Stops the reader (which closes the pipe); the state becomes Disconnected.
  void Disconnect();
  // One whole message; false while the dispatcher is not connected to the remote side, and when
  // the write fails or times out.
  bool SendToDispatcherServer(const uint8_t* buffer, uint32_t length);

  bool DoesServerMutexExist();
  bool StartServer();

  PipeState GetState() const;
  // From the dispatcher's handshake answer; 0 until one was accepted.
  uint32_t GetRemoteClientVersion() const;

 private:
  enum class PassOutcome { Connected, Failed, GiveUp };

  PassOutcome ConnectPass();
  bool EnsureDispatcherRuns();
  PassOutcome CheckDispatcherState();
  bool OpenStatusEvents(ScopedHandle2& initialized);
  std::shared_ptr<DispatcherPipe> OpenPipe();
  bool IsServedInThisSession(HANDLE pipe);
  bool StartReader(const std::shared_ptr<DispatcherPipe>& pipe);
  PassOutcome AwaitInitialization(HANDLE initialized);
  void StopReader(bool logPrevious);
  std::shared_ptr<DispatcherPipe> CurrentPipe();

  const HidManagerMode m_mode;
  const RemoteChannelNames& m_names;
  const std::shared_ptr<RedirectionServerExpansion> m_expansion;
  const DWORD m_writeTimeoutMs;
  // State, owner and version, shared with the reader threads.
  const std::shared_ptr<DispatcherLink> m_link;

  CriticalSection m_pipeSlotLock;  // guards m_pipe (the pointer, not the pipe)
  std::shared_ptr<DispatcherPipe> m_pipe;
  std::unique_ptr<StoppableThread> m_reader;
  std::unique_ptr<NoCloseEvent> m_connectedEvent;
};
