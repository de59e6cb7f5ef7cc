// The dispatcher's end of its channel: the far end's pipe for the channel (one pipe message is
// one channel packet). Its thread connects (and connects again after the far end dropped the
// channel), opens each connection with the channel handshake on client id 0, joins the chunks
// it reads into messages and hands each to the dispatcher.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ChunkJoiner.h"
#include "PipeIo.h"
#include "CommonLib/CriticalSection.h"
#include "CommonLib/HandleHolder.h"
#include "CommonLib/StoppableThread.h"
#include "Recorder.h"

class FarEndLink {
 public:
  // The message and the moment its first chunk was read (TransitLog::Now).
  using MessageHandler =
      std::function<void(const std::vector<uint8_t>& message, int64_t firstChunkTick)>;
  using LostHandler = std::function<void()>;

  static constexpr DWORD kRetryMs = 100;
  static constexpr DWORD kWriteBoundMs = 5000;

  FarEndLink(std::wstring pipeName, uint32_t chunkSize, Recorder& recorder,
             MessageHandler onMessage, LostHandler onLost);

  bool Start();
  void Stop();
  // One packet towards the far end; false while no connection is up.
  bool Send(const std::vector<uint8_t>& packet);

 private:
  DWORD Run(HANDLE stopEvent);
  HANDLE Connect(HANDLE stopEvent);
  void ReadUntilLost(HANDLE pipe, HANDLE stopEvent);
  void Drop();

  const std::wstring m_pipeName;
  ChunkJoiner m_joiner;
  Recorder& m_recorder;
  MessageHandler m_onMessage;
  LostHandler m_onLost;
  CriticalSection m_lock;  // guards m_pipe: the reader closes it, writers check it
  HandleHolderPtr m_pipe;
  PipeIo m_io;  // the reader's reads, and writes under m_lock
  StoppableThread m_thread;
};
