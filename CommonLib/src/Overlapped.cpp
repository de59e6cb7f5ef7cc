#include "CommonLib/Overlapped.h"

#include <optional>

#include "CommonLib/HandleHolder.h"
#include "CommonLib/Log.h"

namespace {

const Overlapped::PipeCalls kSystemCalls = {::ReadFile, ::WriteFile, ::GetOverlappedResult,
                                            ::WaitForMultipleObjects, ::WaitForSingleObject,
                                            ::CancelIoEx};
const Overlapped::PipeCalls* g_calls = &kSystemCalls;

const Overlapped::PipeCalls& Calls() { return *g_calls; }

constexpr uint32_t kShortWrite = Overlapped::kShortWrite;

HandleHolderPtr CreateOperationEvent() {
  return MakeKernelHandleHolder(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// Cancels the operation of this OVERLAPPED record and waits until the system is done with it,
// so that the record, its event and the buffer may go. True when the operation had moved every
// byte after all (it finished before the cancel reached it).
bool CancelAndWait(HANDLE file, OVERLAPPED& overlapped, DWORD expectedBytes) {
  const BOOL cancelled = Calls().cancelIoEx(file, &overlapped);
  KVX_LOG_VALUE("CancelIo", "%d", cancelled);
  DWORD transferred = 0;
  const BOOL finished = Calls().getOverlappedResult(file, &overlapped, &transferred, TRUE);
  return finished && transferred == expectedBytes;
}

Overlapped::ReadResult Failed(uint32_t code) { return {code, false, -1, 0}; }

// The outcome of a read that completed with `code` (0 for success).
Overlapped::ReadResult CompletedRead(DWORD code, DWORD bytesRead, uint32_t bufferLength,
                                     const char* failureText) {
  switch (code) {
    case ERROR_SUCCESS:
      KVX_LOG_INFO("read finished successfully in Overlapped::Read");
      KVX_LOG_VALUE("numberOfBytesRead", "%lu", bytesRead);
      return {0, false, -1, bytesRead};
    case ERROR_MORE_DATA:
      // A fragment: the caller must not take it for a whole message.
      KVX_LOG_INFO("ERROR_MORE_DATA");
      return {ERROR_MORE_DATA, false, -1, bufferLength};
    case ERROR_BROKEN_PIPE:
      KVX_LOG_INFO("ERROR_BROKEN_PIPE");
      return Failed(ERROR_BROKEN_PIPE);
    default:
      KVX_LOG_ERROR_CODE(code, failureText);
      return Failed(code);
  }
}

bool IsStillRunning(DWORD code) { return code == ERROR_IO_INCOMPLETE || code == ERROR_IO_PENDING; }

// Cancels a read whose interrupt event was set and waits for it. A read that finished before
// the cancel reached it has taken its message (or a fragment of it) off the pipe: that is what
// the caller gets, else the message would be lost. None when the cancel ended the read.
std::optional<Overlapped::ReadResult> CancelRead(HANDLE file, OVERLAPPED& overlapped,
                                                 uint32_t bufferLength) {
  const BOOL cancelled = Calls().cancelIoEx(file, &overlapped);
  KVX_LOG_VALUE("CancelIo", "%d", cancelled);
  DWORD bytesRead = 0;
  if (Calls().getOverlappedResult(file, &overlapped, &bytesRead, TRUE)) {
    KVX_LOG_INFO("read finished before the interrupt in Overlapped::Read");
    return CompletedRead(ERROR_SUCCESS, bytesRead, bufferLength, "");
  }
  if (::GetLastError() == ERROR_MORE_DATA) return CompletedRead(ERROR_MORE_DATA, 0, bufferLength, "");
  return std::nullopt;
}

Overlapped::ReadResult WaitForRead(HANDLE file, OVERLAPPED& overlapped, uint32_t bufferLength,
                                   uint32_t interruptEventCount, const HANDLE* interruptEvents) {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  handles[0] = overlapped.hEvent;
  for (uint32_t i = 0; i < interruptEventCount; ++i) handles[i + 1] = interruptEvents[i];
  const DWORD handleCount = interruptEventCount + 1;

  int failedWaits = 0;
  for (;;) {
    const DWORD waited = Calls().waitForMultipleObjects(handleCount, handles, FALSE, INFINITE);
    if (waited == WAIT_OBJECT_0) {
      KVX_LOG_INFO("hOverlappedEvent hit in Overlapped::Read");
      DWORD bytesRead = 0;
      if (Calls().getOverlappedResult(file, &overlapped, &bytesRead, FALSE)) {
        return CompletedRead(ERROR_SUCCESS, bytesRead, bufferLength, "");
      }
      const DWORD code = ::GetLastError();
      if (IsStillRunning(code)) {
        KVX_LOG_INFO("still no result, wait more in Overlapped::Read");
        continue;
      }
      return CompletedRead(code, 0, bufferLength, "GetOverlappedResult failed in Overlapped::Read");
    }
    if (waited > WAIT_OBJECT_0 && waited < WAIT_OBJECT_0 + handleCount) {
      const int32_t index = static_cast<int32_t>(waited - WAIT_OBJECT_0 - 1);
      KVX_LOG_VALUE("interruptEventIndex", "%d", index);
      if (std::optional<Overlapped::ReadResult> finished =
              CancelRead(file, overlapped, bufferLength)) {
        return *finished;
      }
      KVX_LOG_INFO("InterruptEvent hit in Overlapped::Read");
      return {0, true, index, 0};
    }
    const DWORD code = waited == WAIT_FAILED ? ::GetLastError() : waited;
    KVX_LOG_ERROR_CODE(code, "INTERNAL ERROR: unknown event");
    if (++failedWaits >= Overlapped::kMaxFailedWaits) {
      // Waiting once more would fail the same way: end the read, but only after the system
      // has let go of the buffer.
      CancelAndWait(file, overlapped, 0);
      KVX_LOG_ERROR_CODE(code, "wait failed repeatedly in Overlapped::Read");
      return Failed(code);
    }
  }
}

}  // namespace

uint32_t Overlapped::Write(HANDLE file, const void* buffer, uint32_t bufferLength,
                           DWORD timeoutMs) {
  KVX_LOG_PARAM("hFile", "%p", file);
  KVX_LOG_PARAM("bufferLength", "%u", bufferLength);
  HandleHolderPtr event = CreateOperationEvent();
  if (event->IsEmpty()) {
    const DWORD code = ::GetLastError();
    KVX_LOG_ERROR_CODE(code, "CreateEvent failed in Overlapped::Write");
    return code;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event->Get();
  if (!Calls().writeFile(file, buffer, bufferLength, nullptr, &overlapped)) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_IO_PENDING) {
      KVX_LOG_ERROR_CODE(code, "WriteFile failed in Overlapped::Write");
      return code;
    }
    if (timeoutMs != INFINITE && Calls().waitForSingleObject(overlapped.hEvent, timeoutMs) == WAIT_TIMEOUT) {
      // The other end stopped reading: give up rather than block the sender for ever.
      if (CancelAndWait(file, overlapped, bufferLength)) return 0;
      KVX_LOG_ERROR_CODE(ERROR_TIMEOUT, "write not taken in time in Overlapped::Write");
      return ERROR_TIMEOUT;
    }
  }
  DWORD written = 0;
  if (!Calls().getOverlappedResult(file, &overlapped, &written, TRUE)) {
    const DWORD code = ::GetLastError();
    KVX_LOG_ERROR_CODE(code, "GetOverlappedResult failed in Overlapped::Write");
    return code;
  }
  if (written != bufferLength) {
    KVX_LOG_ERROR_CODE(kShortWrite, "numberOfBytesWritter != bufferLength in Overlapped::Write");
    return kShortWrite;
  }
  return 0;
}

Overlapped::ReadResult Overlapped::Read(HANDLE file, void* buffer, uint32_t bufferLength,
                                        uint32_t interruptEventCount,
                                        const HANDLE* interruptEvents) {
  KVX_LOG_PARAM("hFile", "%p", file);
  KVX_LOG_PARAM("bufferLength", "%u", bufferLength);
  KVX_LOG_PARAM("interruptEventCount", "%u", interruptEventCount);
  if (interruptEventCount > kMaxInterruptEvents) {
    KVX_LOG_ERROR_CODE(interruptEventCount, "too many interrupt events in Overlapped::Read");
    return Failed(ERROR_INVALID_PARAMETER);
  }
  HandleHolderPtr event = CreateOperationEvent();
  if (event->IsEmpty()) {
    const DWORD code = ::GetLastError();
    KVX_LOG_ERROR_CODE(code, "CreateEvent failed in Overlapped::Read");
    return Failed(code);
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event->Get();
  DWORD bytesRead = 0;
  if (Calls().readFile(file, buffer, bufferLength, &bytesRead, &overlapped)) {
    return CompletedRead(ERROR_SUCCESS, bytesRead, bufferLength, "");
  }
  const DWORD code = ::GetLastError();
  if (code != ERROR_IO_PENDING) {
    return CompletedRead(code, 0, bufferLength, "ReadFile failed in Overlapped::Read");
  }
  return WaitForRead(file, overlapped, bufferLength, interruptEventCount, interruptEvents);
}

void Overlapped::SetPipeCallsForTesting(const PipeCalls* calls) {
  g_calls = calls != nullptr ? calls : &kSystemCalls;
}
