/*
 * Serves reads from a byte vector in memory while counting opens, seeks, reads and bytes, and can
 * raise a read failure at a chosen offset.
 */
#include "FileInfoLib/testing/MemoryFile.h"

#include <cstring>

#include "FileInfoLib/OSException.h"

namespace {

constexpr uint32_t NegativeSeekError = 131;  // ERROR_NEGATIVE_SEEK

}  // namespace

void MemoryFile::Open() {
  ++m_openCount;
  m_position = 0;
}

void MemoryFile::SeekTo(int64_t position) {
  ++m_seekCount;
  if (position < 0) throw OSException(NegativeSeekError, L"negative seek");
  m_position = static_cast<uint64_t>(position);
}

void MemoryFile::SeekForward(int64_t offset) {
  ++m_seekCount;
  // Adding 1 before negating avoids overflow for the smallest int64_t. The addition below relies
  // on unsigned wraparound to move backwards.
  if (offset < 0 && static_cast<uint64_t>(-(offset + 1)) + 1 > m_position) {
    throw OSException(NegativeSeekError, L"negative seek");
  }
  m_position += static_cast<uint64_t>(offset);
}

bool MemoryFile::TryReadBuffer(void* buffer, uint32_t size) {
  ++m_readCount;
  // Fails when the end of the read passes m_failFrom, even if its start does not; nothing is
  // copied and the position stays.
  if (size > 0 && m_position + size > m_failFrom) {
    throw OSException(m_failCode, L"injected read failure");
  }
  const uint64_t length = m_content.size();
  const uint64_t available = m_position < length ? length - m_position : 0;
  const uint64_t count = available < size ? available : size;
  if (count > 0) std::memcpy(buffer, m_content.data() + m_position, static_cast<size_t>(count));
  m_position += count;
  m_bytesRead += count;
  return count == size;
}
