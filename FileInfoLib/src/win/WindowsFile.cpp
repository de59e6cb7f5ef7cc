/*
 * Reads a file through a read-ahead block, so that many small reads and short seeks need few
 * system calls. m_position is where the caller stands and m_filePointer where the system's file
 * pointer stands; they may differ until a system read needs them equal. Seeks normally change only
 * m_position. TryReadBuffer serves from the block first and refills it, or reads directly, for the
 * rest.
 */
#include "FileInfoLib/WindowsFile.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <limits>

#include "CommonLib/Log.h"
#include "FileInfoLib/OSException.h"

namespace {

[[noreturn]] void ThrowLastError(const char* message) {
  // Fetched before logging, which could change the thread's last error.
  const DWORD code = GetLastError();
  KVX_LOG_ERROR_CODE(code, message);
  throw OSException(code);
}

}  // namespace

std::shared_ptr<File> File::Create(const std::wstring& path) {
  return std::make_shared<WindowsFile>(path);
}

// Includes the dot; a path without an extension gives an empty string.
std::wstring WindowsFile::GetExtension() { return PathFindExtensionW(m_path.c_str()); }

void WindowsFile::Open() {
  KVX_TRACE("WindowsFile::Open");
  HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    KVX_LOG_VALUE("path", "%S", m_path.c_str());
    // Restores the code that logging the path may have replaced, because ThrowLastError asks for
    // it again.
    SetLastError(code);
    ThrowLastError("CreateFile failed in WindowsFile::Open");
  }
  m_phFile = std::make_unique<HandleHolder>(file, [](void* handle) { CloseHandle(handle); });
  // Position and block are reset together, so opening again can't serve bytes buffered from the
  // earlier handle.
  m_position = 0;
  m_filePointer = 0;
  m_blockSize = 0;
  m_blockStart = 0;
  m_blockReachesEnd = false;
}

void WindowsFile::SeekTo(int64_t position) {
  if (position < 0 || !Handle()) {
    // Let the system refuse it, with its own error code.
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    if (!SetFilePointerEx(Handle(), distance, nullptr, FILE_BEGIN)) {
      ThrowLastError("SetFilePointerEx failed in WindowsFile::SeekTo");
    }
    m_filePointer = static_cast<uint64_t>(position);
  }
  // No system call is made here; the next system read moves the file pointer.
  m_position = static_cast<uint64_t>(position);
}

void WindowsFile::SeekForward(int64_t offset) {
  const auto current = static_cast<int64_t>(m_position);
  // Compares by subtraction, since adding first could itself overflow.
  const bool overflows = offset > 0 && offset > std::numeric_limits<int64_t>::max() - current;
  if (offset < -current || overflows || !Handle()) {
    // FILE_CURRENT counts from the system's pointer, which may lag behind m_position, so the two
    // are brought together first.
    SetSystemFilePointer(m_position);
    LARGE_INTEGER distance, moved;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(Handle(), distance, &moved, FILE_CURRENT)) {
      ThrowLastError("SetFilePointerEx failed in WindowsFile::SeekForward");
    }
    m_position = m_filePointer = static_cast<uint64_t>(moved.QuadPart);
    return;
  }
  m_position = static_cast<uint64_t>(current + offset);
}

bool WindowsFile::TryReadBuffer(void* buffer, uint32_t size) {
  auto* target = static_cast<uint8_t*>(buffer);
  uint32_t done = Handle() ? CopyFromBlock(target, size) : 0;
  // A short block showed where the file ends, so at or behind its end no further system read is
  // made.
  const bool endKnown = m_blockReachesEnd && m_position >= m_blockStart + m_blockSize;
  if (done < size && !endKnown) {
    const uint32_t rest = size - done;
    if (rest >= ReadAheadSize) {
      done += ReadAt(m_position, target + done, rest);  // large reads go straight to the caller
    } else {
      m_blockSize = 0;  // a read that throws leaves no stale block behind
      const uint32_t got = ReadAt(m_position, m_block.data(), ReadAheadSize);
      m_blockSize = got;
      // ReadAt has moved m_position behind the data, so the start is found by going back. With 50
      // bytes left at position 100, fewer than ReadAheadSize, it is 150 - 50 = 100, and the block
      // is marked as reaching the end.
      m_blockStart = m_position - got;
      m_blockReachesEnd = got < ReadAheadSize;
      // Back to the caller's position; CopyFromBlock then advances it by what is really handed
      // over.
      m_position = m_blockStart;
      done += CopyFromBlock(target + done, rest);
    }
  }
  // On false, the bytes that were available have still been copied and the position has moved past
  // them.
  const bool bufferFilled = done == size;
  KVX_LOG_VALUE("bufferFilled", "%s", bufferFilled ? "yes" : "no");
  return bufferFilled;
}

// Copies what the read-ahead block holds from the current position on.
uint32_t WindowsFile::CopyFromBlock(uint8_t* target, uint32_t size) {
  const uint64_t blockEnd = m_blockStart + m_blockSize;
  // A seek may have left the block on either side; the block is kept, so seeking back into it
  // needs no new read.
  if (m_position < m_blockStart || m_position >= blockEnd) return 0;
  const uint64_t available = blockEnd - m_position;
  const auto count = static_cast<uint32_t>(available < size ? available : size);
  std::memcpy(target, m_block.data() + (m_position - m_blockStart), count);
  m_position += count;
  return count;
}

// One system read at the position; moves the position behind what was read.
uint32_t WindowsFile::ReadAt(uint64_t position, uint8_t* target, uint32_t size) {
  SetSystemFilePointer(position);
  DWORD read = 0;
  if (!ReadFile(Handle(), target, size, &read, nullptr)) {
    ThrowLastError("ReadFile failed in WindowsFile::TryReadBuffer");
  }
  // Uses the count really read, which is smaller than the size near the end of the file.
  m_filePointer = position + read;
  m_position = m_filePointer;
  return read;
}

// Without an open file nothing is moved; the read or seek that follows fails with the system's
// error.
void WindowsFile::SetSystemFilePointer(uint64_t position) {
  // Consecutive reads find the pointer in place already and save the call.
  if (position == m_filePointer || !Handle()) return;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<int64_t>(position);
  if (!SetFilePointerEx(Handle(), distance, nullptr, FILE_BEGIN)) {
    ThrowLastError("SetFilePointerEx failed in WindowsFile::SeekTo");
  }
  m_filePointer = position;
}
