// Overlapped reads and writes on one pipe, with an event for each direction made once. The
// stand-in carries every message of the hop: made and closed per message, as the server
// library's Overlapped does, the events were a good part of the system calls a round trip
// costs the stand-in (each one a trip to the Wine server). Outcomes as Overlapped's: a read
// ends with a whole message, a fragment (ERROR_MORE_DATA, the buffer full), an error, or its
// stop event; a write with every byte taken, an error, or its bound (then ERROR_TIMEOUT). A
// cancelled operation is waited for before the call returns. One reader and one writer (under
// the caller's lock) at a time.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CommonLib/Overlapped.h"
#include "CommonLib/ScopedHandle2.h"

class PipeIo {
 public:
  PipeIo();

  Overlapped::ReadResult Read(HANDLE pipe, void* buffer, uint32_t size, HANDLE stopEvent);
  // 0 when every byte was written, else a system code.
  uint32_t Write(HANDLE pipe, const void* data, uint32_t size, DWORD boundMs);

 private:
  ScopedHandle2 m_readEvent;
  ScopedHandle2 m_writeEvent;
};
