#include "PipeClient.h"

#include <mutex>


bool PipeClient::Write(const uint8_t* data, size_t size) {
  std::lock_guard<CriticalSection> guard(m_lock);
  if (!m_pipe || m_pipe->IsEmpty()) return false;
  return m_io.Write(m_pipe->Get(), data, static_cast<uint32_t>(size), kWriteBoundMs) == 0;
}

void PipeClient::Close() {
  // Closed, not disconnected: the client reads what was sent before and then 109, as from a
  // dispatcher that went away.
  std::lock_guard<CriticalSection> guard(m_lock);
  m_pipe.reset();
}
