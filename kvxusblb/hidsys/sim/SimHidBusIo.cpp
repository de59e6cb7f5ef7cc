// The simulated bus's file handles: open, read, write, overlapped results, cancel, close.
#include <algorithm>

#include "SimHidBusState.h"

namespace simbus {

namespace {

template <typename T>
T Finish(T value, DWORD error) {
  ::SetLastError(error);
  return value;
}

bool ShareConflict(const Open& existing, DWORD access, DWORD shareMode) {
  auto denies = [](DWORD wanted, DWORD share) {
    return ((wanted & GENERIC_READ) != 0 && (share & FILE_SHARE_READ) == 0) ||
           ((wanted & GENERIC_WRITE) != 0 && (share & FILE_SHARE_WRITE) == 0);
  };
  return denies(access, existing.shareMode) || denies(existing.access, shareMode);
}

// The state an overlapped operation starts in, as the system sets it up.
void StartOverlapped(OVERLAPPED* overlapped) {
  overlapped->Internal = kStatusPending;
  overlapped->InternalHigh = 0;
  if (overlapped->hEvent != nullptr) ::ResetEvent(overlapped->hEvent);
}

void CompleteAtOnce(OVERLAPPED* overlapped, HANDLE file, DWORD bytes) {
  overlapped->InternalHigh = bytes;
  ::MemoryBarrier();
  overlapped->Internal = 0;
  ::SetEvent(overlapped->hEvent != nullptr ? overlapped->hEvent : file);
}

// Waits for a synchronous operation parked in `io`; returns with the lock held again.
void WaitSynchronous(std::unique_lock<std::mutex>& lock, const std::shared_ptr<PendingIo>& io) {
  lock.unlock();
  ::WaitForSingleObject(io->syncDone.Get(), INFINITE);
  lock.lock();
  io->syncDone.Reset();
}

}  // namespace

HANDLE SimHidBus::CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                              DWORD disposition, DWORD flags, HANDLE) {
  if (path == nullptr) return Finish<HANDLE>(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(m_state->mutex);
  const char volumeLetter = VolumeLetter(path);
  Device* device = volumeLetter != 0 ? m_state->FindVolumeLocked(volumeLetter)
                                     : m_state->FindDeviceByPathLocked(path);
  if (device == nullptr || !device->present) {
    return Finish<HANDLE>(INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);
  }
  if (disposition != OPEN_EXISTING) {
    return Finish<HANDLE>(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
  }
  if (device->failOpenCount > 0) {
    --device->failOpenCount;
    return Finish<HANDLE>(INVALID_HANDLE_VALUE, device->failOpenError);
  }
  for (const auto& entry : m_state->opens) {
    const Open& existing = *entry.second;
    if (existing.device == device->id && existing.generation == device->generation &&
        ShareConflict(existing, access, shareMode)) {
      return Finish<HANDLE>(INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION);
    }
  }
  // A real, unique kernel handle stands for the file object.
  HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (handle == nullptr) return Finish<HANDLE>(INVALID_HANDLE_VALUE, ::GetLastError());
  auto open = std::make_shared<Open>();
  open->handle = handle;
  open->device = device->id;
  open->generation = device->generation;
  open->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  open->access = access;
  open->shareMode = shareMode;
  open->queueLength = std::max<size_t>(1, device->spec.inputQueueLength);
  open->volume = volumeLetter != 0;
  m_state->opens[handle] = open;
  return Finish(handle, ERROR_SUCCESS);
}

BOOL SimHidBus::ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                         LPOVERLAPPED overlapped) {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  auto open = m_state->FindOpenLocked(file);
  if (!open) {
    lock.unlock();
    return ::ReadFile(file, buffer, toRead, read, overlapped);
  }
  if (read != nullptr) *read = 0;
  Device* device = m_state->LiveDeviceLocked(*open);
  if (device == nullptr) return Finish<BOOL>(FALSE, ERROR_DEVICE_NOT_CONNECTED);
  if ((open->access & GENERIC_READ) == 0) return Finish<BOOL>(FALSE, ERROR_ACCESS_DENIED);
  if (open->overlapped && overlapped == nullptr) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  }
  DWORD length = device->spec.caps.inputReportByteLength;
  if (length == 0) return Finish<BOOL>(FALSE, ERROR_INVALID_FUNCTION);
  if (buffer == nullptr || toRead < length) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  }
  if (device->failReadCount > 0) {
    --device->failReadCount;
    return Finish<BOOL>(FALSE, device->failReadError);
  }
  bool asynchronous = open->overlapped;
  if (asynchronous) StartOverlapped(overlapped);
  if (!open->queue.empty()) {
    Bytes report = std::move(open->queue.front());
    open->queue.pop_front();
    DWORD bytes = static_cast<DWORD>(std::min<size_t>(report.size(), toRead));
    std::copy(report.begin(), report.begin() + bytes, static_cast<uint8_t*>(buffer));
    if (asynchronous) CompleteAtOnce(overlapped, file, bytes);
    if (read != nullptr) *read = bytes;
    return Finish<BOOL>(TRUE, ERROR_SUCCESS);
  }
  auto io = std::make_shared<PendingIo>();
  io->isRead = true;
  io->buffer = static_cast<uint8_t*>(buffer);
  io->size = toRead;
  io->threadId = ::GetCurrentThreadId();
  if (asynchronous) {
    io->overlapped = overlapped;
    open->pending.push_back(io);
    return Finish<BOOL>(FALSE, ERROR_IO_PENDING);
  }
  io->syncDone.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!io->syncDone.IsValid()) return Finish<BOOL>(FALSE, ::GetLastError());
  open->pending.push_back(io);
  WaitSynchronous(lock, io);
  if (io->error != ERROR_SUCCESS) return Finish<BOOL>(FALSE, io->error);
  if (read != nullptr) *read = io->bytes;
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

BOOL SimHidBus::WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                          LPOVERLAPPED overlapped) {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  auto open = m_state->FindOpenLocked(file);
  if (!open) {
    lock.unlock();
    return ::WriteFile(file, buffer, toWrite, written, overlapped);
  }
  if (written != nullptr) *written = 0;
  Device* device = m_state->LiveDeviceLocked(*open);
  if (device == nullptr) return Finish<BOOL>(FALSE, ERROR_DEVICE_NOT_CONNECTED);
  if ((open->access & GENERIC_WRITE) == 0) return Finish<BOOL>(FALSE, ERROR_ACCESS_DENIED);
  if (open->overlapped && overlapped == nullptr) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  }
  DWORD length = device->spec.caps.outputReportByteLength;
  if (length == 0) return Finish<BOOL>(FALSE, ERROR_INVALID_FUNCTION);
  // The HID class driver takes exactly one whole report per write.
  if (buffer == nullptr || toWrite != length) {
    return Finish<BOOL>(FALSE, ERROR_INVALID_USER_BUFFER);
  }
  if (device->failWriteCount > 0) {
    --device->failWriteCount;
    return Finish<BOOL>(FALSE, device->failWriteError);
  }
  bool asynchronous = open->overlapped;
  if (asynchronous) StartOverlapped(overlapped);
  DWORD bytes = toWrite;
  if (device->shortWriteCount > 0) {
    --device->shortWriteCount;
    bytes = std::min(device->shortWriteBytes, toWrite);
  } else if (device->stallWrites) {
    auto io = std::make_shared<PendingIo>();
    io->isRead = false;
    io->size = toWrite;
    io->threadId = ::GetCurrentThreadId();
    if (asynchronous) {
      io->overlapped = overlapped;
      open->pending.push_back(io);
      return Finish<BOOL>(FALSE, ERROR_IO_PENDING);
    }
    io->syncDone.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!io->syncDone.IsValid()) return Finish<BOOL>(FALSE, ::GetLastError());
    open->pending.push_back(io);
    WaitSynchronous(lock, io);
    if (io->error != ERROR_SUCCESS) return Finish<BOOL>(FALSE, io->error);
    if (written != nullptr) *written = io->bytes;
    return Finish<BOOL>(TRUE, ERROR_SUCCESS);
  } else {
    const auto* data = static_cast<const uint8_t*>(buffer);
    m_state->AcceptOutputLocked(*device, Bytes(data, data + toWrite));
  }
  if (asynchronous) CompleteAtOnce(overlapped, file, bytes);
  if (written != nullptr) *written = bytes;
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

BOOL SimHidBus::GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                                    BOOL wait) {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->FindOpenLocked(file)) {
      return ::GetOverlappedResult(file, overlapped, transferred, wait);
    }
  }
  if (overlapped == nullptr) return Finish<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
  volatile ULONG_PTR* status = &overlapped->Internal;
  while (*status == kStatusPending) {
    if (!wait) return Finish<BOOL>(FALSE, ERROR_IO_INCOMPLETE);
    ::WaitForSingleObject(overlapped->hEvent != nullptr ? overlapped->hEvent : file, INFINITE);
  }
  ::MemoryBarrier();
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  DWORD error = ErrorFromStatus(*status);
  return Finish<BOOL>(error == ERROR_SUCCESS, error);
}

BOOL SimHidBus::CancelIo(HANDLE file) {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  auto open = m_state->FindOpenLocked(file);
  if (!open) {
    lock.unlock();
    return ::CancelIo(file);
  }
  if (Device* device = m_state->FindDeviceLocked(open->device)) ++device->cancelRequests;
  DWORD thread = ::GetCurrentThreadId();
  auto pending = open->pending;
  for (const auto& io : pending) {
    if (io->threadId == thread) m_state->CompleteLocked(*open, io, ERROR_OPERATION_ABORTED, nullptr);
  }
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

BOOL SimHidBus::CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  auto open = m_state->FindOpenLocked(file);
  if (!open) {
    lock.unlock();
    return ::CancelIoEx(file, overlapped);
  }
  Device* device = m_state->FindDeviceLocked(open->device);
  if (device != nullptr) ++device->cancelRequests;
  std::vector<std::shared_ptr<PendingIo>> matching;
  for (const auto& io : open->pending) {
    if (overlapped == nullptr || io->overlapped == overlapped) matching.push_back(io);
  }
  if (matching.empty()) return Finish<BOOL>(FALSE, ERROR_NOT_FOUND);
  CancelMode mode = device != nullptr ? device->cancelMode : CancelMode::Immediate;
  if (mode == CancelMode::Immediate) {
    for (const auto& io : matching) {
      m_state->CompleteLocked(*open, io, ERROR_OPERATION_ABORTED, nullptr);
    }
  } else if (mode == CancelMode::Delayed) {
    std::weak_ptr<Open> weak = open;
    State* state = m_state.get();
    for (const auto& io : matching) {
      m_state->ScheduleLocked(device->cancelDelayMs, [state, weak, io]() {
        if (auto target = weak.lock()) {
          state->CompleteLocked(*target, io, ERROR_OPERATION_ABORTED, nullptr);
        }
      });
    }
  }
  return Finish<BOOL>(TRUE, ERROR_SUCCESS);
}

BOOL SimHidBus::DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize,
                                LPVOID outBuffer, DWORD outSize, LPDWORD returned,
                                LPOVERLAPPED overlapped) {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (auto open = m_state->FindOpenLocked(device)) {
      if (returned != nullptr) *returned = 0;
      Device* target = m_state->LiveDeviceLocked(*open);
      if (target == nullptr) return Finish<BOOL>(FALSE, ERROR_DEVICE_NOT_CONNECTED);
      if (!target->disk || overlapped != nullptr) {
        return Finish<BOOL>(FALSE, ERROR_INVALID_FUNCTION);
      }
      DWORD bytes = 0;
      DWORD error = m_state->DiskIoControlLocked(*target, *open, code, inBuffer, inSize,
                                                 outBuffer, outSize, bytes);
      if (returned != nullptr) *returned = bytes;
      return Finish<BOOL>(error == ERROR_SUCCESS, error);
    }
  }
  return ::DeviceIoControl(device, code, inBuffer, inSize, outBuffer, outSize, returned,
                           overlapped);
}

BOOL SimHidBus::CloseHandle(HANDLE handle) {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto open = m_state->FindOpenLocked(handle);
    if (open) {
      // Closing the last handle of a file object cancels its pending I/O.
      m_state->CompleteAllLocked(*open, ERROR_OPERATION_ABORTED);
      m_state->opens.erase(handle);
    }
  }
  return ::CloseHandle(handle);
}

}  // namespace simbus
