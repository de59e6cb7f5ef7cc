// The File over the Windows file interface. Its handle is closed when the last holder of the
// File goes away, also when a reader throws.
//
// The readers ask for many small pieces (chunk and frame heads, 512-byte blocks) close to each
// other. WindowsFile reads ahead in blocks of ReadAheadSize bytes and answers small reads and
// seeks from that block, so reading a file's headers costs about one system read. The file is
// opened with shared reading only, so no one can change it while it is open and the block
// stays true. The block lives inside the object: a file listed costs no allocation for it.
#pragma once

#include <cstdint>
#include <array>
#include <memory>
#include <string>

#include "CommonLib/HandleHolder.h"
#include "FileInfoLib/File.h"

class WindowsFile final : public File {
 public:
  static constexpr uint32_t ReadAheadSize = 4096;

  explicit WindowsFile(std::wstring path) : m_path(std::move(path)) {}

  // From the last dot of the path's last component, as the Windows path functions find it.
  std::wstring GetExtension() override;
  // Read access, shared reading, existing files only. A second Open replaces (and closes) the
  // previous handle. Throws OSException.
  void Open() override;
  // Seeks fail, with the system's error, where SetFilePointerEx fails (before the start, or
  // without an open file).
  void SeekTo(int64_t position) override;
  void SeekForward(int64_t offset) override;
  bool TryReadBuffer(void* buffer, uint32_t size) override;

 private:
  void* Handle() const { return m_phFile ? m_phFile->value : nullptr; }
  uint32_t CopyFromBlock(uint8_t* target, uint32_t size);
  uint32_t ReadAt(uint64_t position, uint8_t* target, uint32_t size);
  void SetSystemFilePointer(uint64_t position);

  std::wstring m_path;
  std::unique_ptr<HandleHolder> m_phFile;
  uint64_t m_position = 0;        // where the next read starts
  uint64_t m_filePointer = 0;     // the system's file pointer
  std::array<uint8_t, ReadAheadSize> m_block;  // read-ahead block: m_blockSize bytes from
  uint32_t m_blockSize = 0;                     // m_blockStart
  uint64_t m_blockStart = 0;
  bool m_blockReachesEnd = false;  // the block was cut by the end of the file
};
