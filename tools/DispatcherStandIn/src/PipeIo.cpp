#include "PipeIo.h"

namespace {

Overlapped::ReadResult Finished(DWORD code, DWORD bytes, uint32_t size) {
  if (code == ERROR_SUCCESS) return {0, false, -1, bytes};
  if (code == ERROR_MORE_DATA) return {ERROR_MORE_DATA, false, -1, size};
  return {code, false, -1, 0};
}

}  // namespace

PipeIo::PipeIo()
    : m_readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_writeEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Overlapped::ReadResult PipeIo::Read(HANDLE pipe, void* buffer, uint32_t size, HANDLE stopEvent) {
  if (!m_readEvent) return {ERROR_INVALID_HANDLE, false, -1, 0};
  OVERLAPPED overlapped{};
  overlapped.hEvent = m_readEvent.Get();
  DWORD bytes = 0;
  if (::ReadFile(pipe, buffer, size, &bytes, &overlapped)) return Finished(ERROR_SUCCESS, bytes, size);
  if (::GetLastError() != ERROR_IO_PENDING) return Finished(::GetLastError(), 0, size);
  const HANDLE handles[] = {overlapped.hEvent, stopEvent};
  const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (woken != WAIT_OBJECT_0) ::CancelIoEx(pipe, &overlapped);
  // After a cancel this waits until the system let go of the buffer; a read that finished
  // before the cancel reached it keeps its message.
  const bool done = ::GetOverlappedResult(pipe, &overlapped, &bytes, TRUE) != FALSE;
  const DWORD code = done ? ERROR_SUCCESS : ::GetLastError();
  if (woken != WAIT_OBJECT_0 && code == ERROR_OPERATION_ABORTED) return {0, true, 0, 0};
  return Finished(code, bytes, size);
}

uint32_t PipeIo::Write(HANDLE pipe, const void* data, uint32_t size, DWORD boundMs) {
  if (!m_writeEvent) return ERROR_INVALID_HANDLE;
  OVERLAPPED overlapped{};
  overlapped.hEvent = m_writeEvent.Get();
  DWORD written = 0;
  if (!::WriteFile(pipe, data, size, nullptr, &overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) return ::GetLastError();
    if (::WaitForSingleObject(overlapped.hEvent, boundMs) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
      const bool taken = ::GetOverlappedResult(pipe, &overlapped, &written, TRUE) && written == size;
      return taken ? 0 : ERROR_TIMEOUT;
    }
  }
  if (!::GetOverlappedResult(pipe, &overlapped, &written, TRUE)) return ::GetLastError();
  return written == size ? 0 : Overlapped::kShortWrite;
}
