// One connection of the dispatcher's pipe: the server library's end of it. Its reader thread
// reads; any thread writes, one message at a time. The pipe is closed under the lock the
// writers take, so no write reaches a closed (or reused) handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/HandleHolder.h"
#include "CommonLib/StoppableThread.h"
#include "PipeIo.h"

class PipeClient : public std::enable_shared_from_this<PipeClient> {
 public:
  // A writer waits this long for the client to take a message.
  static constexpr DWORD kWriteBoundMs = 5000;

  explicit PipeClient(HANDLE pipe) : m_pipe(MakeKernelHandleHolder(pipe)) {}

  // False when the pipe is closed or the write failed.
  bool Write(const uint8_t* data, size_t size);
  bool Write(const std::vector<uint8_t>& message) { return Write(message.data(), message.size()); }
  void Close();

  // For the reader thread, which alone closes the pipe while it reads.
  HANDLE ReadHandle() const { return m_readHandle; }
  Overlapped::ReadResult Read(void* buffer, uint32_t size, HANDLE stopEvent) {
    return m_io.Read(m_readHandle, buffer, size, stopEvent);
  }

  uint32_t id = 0;  // 0 until the pipe handshake gave it one
  StoppableThread reader;

 private:
  CriticalSection m_lock;
  HandleHolderPtr m_pipe;
  HANDLE m_readHandle = m_pipe->Get();
  PipeIo m_io;  // the reader's reads, and writes under m_lock
};
