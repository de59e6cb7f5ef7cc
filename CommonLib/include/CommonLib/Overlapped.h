// Blocking pipe I/O over a handle opened for overlapped I/O: one write, optionally bounded, and
// one read that any of a few interrupt events can end (a reader thread passes its stop event).
//
// Each call makes its own unnamed event for its OVERLAPPED record and never returns while the
// operation it started may still touch that record, the event or the caller's buffer: a
// cancelled operation is waited for first. A read that finished just as its interrupt came
// gives its message instead of the interruption, so that no message is lost.
//
// A message longer than the read buffer is not a success: the read reports ERROR_MORE_DATA
// (234) with a full buffer, and the rest of the message comes with the following reads, so the
// caller can tell a fragment from a whole message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>

class Overlapped {
 public:
  struct ReadResult {
    uint32_t error;  // 0 = a whole message (or the bytes a byte-mode pipe gave), else a system code
    bool interrupted;
    int32_t interruptEventIndex;  // the interrupt event that ended the read, -1 when none
    uint32_t numberOfBytesRead;
  };

  static constexpr uint32_t kMaxInterruptEvents = MAXIMUM_WAIT_OBJECTS - 1;
  // Consecutive failed waits after which a read gives up with the wait's error.
  static constexpr int kMaxFailedWaits = 3;

  // What Write gives when the pipe took fewer bytes than asked (ERROR_INCORRECT_SIZE).
  static constexpr uint32_t kShortWrite = 592;

  // 0 when every byte was written, else a system code (kShortWrite for a partial write). With a
  // bound, a write the other end has not taken within timeoutMs is cancelled and gives
  // ERROR_TIMEOUT (1460).
  static uint32_t Write(HANDLE file, const void* buffer, uint32_t bufferLength,
                        DWORD timeoutMs = INFINITE);

  // Reads one message (at most bufferLength bytes). interruptEvents holds interruptEventCount
  // handles (at most kMaxInterruptEvents).
  static ReadResult Read(HANDLE file, void* buffer, uint32_t bufferLength,
                         uint32_t interruptEventCount, const HANDLE* interruptEvents);
  static ReadResult Read(HANDLE file, void* buffer, uint32_t bufferLength,
                         std::initializer_list<HANDLE> interruptEvents) {
    return Read(file, buffer, bufferLength, static_cast<uint32_t>(interruptEvents.size()),
                interruptEvents.begin());
  }

  // The system calls behind both operations, so that tests can play outcomes a real pipe
  // seldom gives (an unfinished result after the event, a wait that fails once).
  struct PipeCalls {
    decltype(&::ReadFile) readFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::GetOverlappedResult) getOverlappedResult;
    decltype(&::WaitForMultipleObjects) waitForMultipleObjects;
    decltype(&::WaitForSingleObject) waitForSingleObject;
    decltype(&::CancelIoEx) cancelIoEx;
  };
  // Null puts the system's calls back.
  static void SetPipeCallsForTesting(const PipeCalls* calls);
};
