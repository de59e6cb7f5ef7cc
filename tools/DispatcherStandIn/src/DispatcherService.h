// The dispatcher of one channel entry: owns the entry's single-instance mutex and status events,
// serves "{PipeName}_{session id}" to the server library (one connection per server, each
// given a client id after the pipe handshake), carries each request to the far end behind its
// client id and hands each answer back, unwrapped, to the connection whose id it carries.
// Runs until the entry's request-shutdown event is set.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientRegistry.h"
#include "CommonLib/ChannelTable.h"
#include "CommonLib/CriticalSection.h"
#include "CommonLib/HandleHolder.h"
#include "CommonLib/StoppableThread.h"
#include "FarEndLink.h"
#include "PipeClient.h"
#include "Recorder.h"
#include "StandInOptions.h"
#include "TransitLog.h"

class DispatcherService {
 public:
  // Exit codes besides 0.
  static constexpr int kAlreadyRunning = 3;
  static constexpr int kCannotServe = 4;

  // The longest message the server library reads from the pipe.
  static constexpr uint32_t kPipeReadSize = 210000;
  static constexpr uint32_t kOverLongMessageSize = 250000;
  // The answer's RemoteClientVersion.
  static constexpr uint32_t kRemoteClientVersion = 1;

  DispatcherService(const StandInOptions& options, uint32_t sessionId,
                    std::optional<std::wstring> farEnd);

  int Run();

 private:
  bool CreateStatusEvents();
  void StopAll();

  DWORD ServePipe(HANDLE stopEvent);
  HANDLE AwaitPipeClient(HANDLE stopEvent, bool& stopped);
  void StartClient(HANDLE pipe);
  DWORD ReadClient(PipeClient& client, HANDLE stopEvent);
  bool AnswerPipeHandshake(PipeClient& client, const uint8_t* data, size_t size);
  std::vector<uint8_t> PipeHandshakeAnswer() const;
  bool HandleRequest(PipeClient& client, const uint8_t* data, size_t size, int64_t readTick);

  void HandleFarEndMessage(const std::vector<uint8_t>& message, int64_t firstChunkTick);
  void HandleFarEndHandshakeReply();
  void HandleFarEndLost();

  const StandInOptions m_options;
  const RemoteChannelNames& m_names;
  const std::wstring m_pipeName;
  Recorder m_recorder;
  TransitLog m_transit;
  ClientRegistry m_registry;
  std::unique_ptr<FarEndLink> m_farEnd;

  HandleHolderPtr m_mutex;
  HandleHolderPtr m_requestShutdown;
  HandleHolderPtr m_shutdown;
  HandleHolderPtr m_initialized;
  HandleHolderPtr m_connected;
  StoppableThread m_pipeServer;

  CriticalSection m_clientsLock;
  std::vector<std::shared_ptr<PipeClient>> m_allClients;  // kept until the process ends
  std::atomic<bool> m_farEndAnsweredBefore{false};
  // --disconnect-after clears the connected event once.
  std::atomic<bool> m_disconnectedOnce{false};
  bool m_serving = false;  // the pipe server thread's own: the first instance exists
};
