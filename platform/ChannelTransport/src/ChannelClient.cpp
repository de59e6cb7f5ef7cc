#include "ChannelTransport/ChannelClient.h"

namespace ChannelTransport {
namespace {

struct IoResult {
  bool done;    // the operation finished (successfully or not) within the bound
  DWORD error;  // 0 on success, else the system code (ERROR_TIMEOUT when cancelled)
  DWORD transferred;
};

// Finishes an overlapped operation that `started` reports on: a pending one is waited for up to
// `timeoutMs`, then cancelled, and the cancel waited for, so the caller's OVERLAPPED and buffer
// may go afterwards in every path.
IoResult Finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, uint32_t timeoutMs) {
  DWORD transferred = 0;
  if (!started) {
    DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) return {true, error, 0};
    if (::WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
      ::CancelIoEx(handle, &overlapped);
      if (::GetOverlappedResult(handle, &overlapped, &transferred, TRUE)) {
        return {true, 0, transferred};  // finished just before the cancel
      }
      error = ::GetLastError();
      return {false, error == ERROR_OPERATION_ABORTED ? static_cast<DWORD>(ERROR_TIMEOUT) : error,
              transferred};
    }
  }
  if (::GetOverlappedResult(handle, &overlapped, &transferred, TRUE)) return {true, 0, transferred};
  return {true, ::GetLastError(), transferred};
}

struct Overlapped {
  Overlapped() : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    record.hEvent = event.Get();
  }
  OVERLAPPED record{};
  ScopedHandle2 event;
};

}  // namespace

ScopedHandle2 OpenChannel(const char* channelName) {
  std::optional<std::wstring> farEnd = FarEndFromEnvironment();
  if (!farEnd) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return ScopedHandle2();
  }
  return OpenChannel(*farEnd, channelName);
}

ScopedHandle2 OpenChannel(const std::wstring& farEnd, const char* channelName) {
  const std::wstring pipeName = ChannelPipeName(farEnd, channelName);
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE pipe = ::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      ScopedHandle2 channel(pipe);
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (!::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return ScopedHandle2();
      return channel;
    }
    if (::GetLastError() != ERROR_PIPE_BUSY || attempt > 0) break;
    if (!::WaitNamedPipeW(pipeName.c_str(), kBusyPipeWaitMs)) break;
  }
  return ScopedHandle2();
}

bool WritePacket(HANDLE channel, const void* data, uint32_t length, uint32_t timeoutMs,
                 uint32_t* written) {
  if (written) *written = 0;
  Overlapped overlapped;
  if (!overlapped.event) return false;
  BOOL started = ::WriteFile(channel, data, length, nullptr, &overlapped.record);
  IoResult result = Finish(channel, overlapped.record, started, timeoutMs);
  if (written) *written = result.transferred;
  if (result.error != 0) {
    ::SetLastError(result.error);
    return false;
  }
  return result.transferred == length;
}

static IoResult ReadOnce(HANDLE channel, void* buffer, size_t size, uint32_t timeoutMs) {
  Overlapped overlapped;
  if (!overlapped.event) return {true, ::GetLastError(), 0};
  BOOL started = ::ReadFile(channel, buffer, static_cast<DWORD>(size), nullptr, &overlapped.record);
  return Finish(channel, overlapped.record, started, timeoutMs);
}

ReadStatus ReadPacket(HANDLE channel, size_t maxBytes, uint32_t timeoutMs,
                      std::vector<uint8_t>& packet) {
  packet.assign(maxBytes, 0);
  IoResult result = ReadOnce(channel, packet.data(), maxBytes, timeoutMs);
  bool tooLong = false;
  // The rest of an over-long packet is read and dropped, so the next read starts at a packet.
  uint8_t rest[4096];
  while (result.done && result.error == ERROR_MORE_DATA) {
    tooLong = true;
    result = ReadOnce(channel, rest, sizeof rest, timeoutMs);
  }
  if (!result.done) {
    packet.clear();
    return ReadStatus::Timeout;
  }
  if (result.error != 0) {
    packet.clear();
    ::SetLastError(result.error);
    return ReadStatus::Broken;
  }
  if (tooLong) {
    packet.clear();
    return ReadStatus::TooLong;
  }
  packet.resize(result.transferred);
  return ReadStatus::Packet;
}

}  // namespace ChannelTransport
