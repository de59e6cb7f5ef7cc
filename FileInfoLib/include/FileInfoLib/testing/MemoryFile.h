// A File over bytes in memory, for tests, fuzzing and generated samples. It behaves like
// WindowsFile: seeking past the end is allowed, a read there finds nothing, a negative
// position fails like the system does. It also counts what the readers ask of it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FileInfoLib/File.h"

class MemoryFile final : public File {
 public:
  MemoryFile(std::vector<uint8_t> content, std::wstring extension)
      : m_content(std::move(content)), m_extension(std::move(extension)) {}

  static std::shared_ptr<MemoryFile> Create(std::vector<uint8_t> content,
                                            std::wstring extension) {
    return std::make_shared<MemoryFile>(std::move(content), std::move(extension));
  }

  std::wstring GetExtension() override { return m_extension; }
  void Open() override;
  void SeekTo(int64_t position) override;
  void SeekForward(int64_t offset) override;
  bool TryReadBuffer(void* buffer, uint32_t size) override;

  // A read that touches bytes at or beyond this position fails with the system error code.
  void FailReadsFrom(uint64_t position, uint32_t errorCode) {
    m_failFrom = position;
    m_failCode = errorCode;
  }

  uint64_t GetPosition() const { return m_position; }
  uint64_t GetBytesRead() const { return m_bytesRead; }
  uint32_t GetReadCount() const { return m_readCount; }
  uint32_t GetSeekCount() const { return m_seekCount; }
  uint32_t GetOpenCount() const { return m_openCount; }

 private:
  std::vector<uint8_t> m_content;
  std::wstring m_extension;
  uint64_t m_position = 0;
  uint64_t m_bytesRead = 0;
  uint32_t m_readCount = 0;
  uint32_t m_seekCount = 0;
  uint32_t m_openCount = 0;
  uint64_t m_failFrom = std::numeric_limits<uint64_t>::max();
  uint32_t m_failCode = 0;
};
