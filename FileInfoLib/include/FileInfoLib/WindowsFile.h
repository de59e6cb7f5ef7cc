// The File over the Windows file interface. Its handle is closed when the last holder of the
// File goes away, also when a reader throws.
#pragma once

#include <memory>
#include <string>

#include "CommonLib/HandleHolder.h"
#include "FileInfoLib/File.h"

class WindowsFile final : public File {
 public:
  explicit WindowsFile(std::wstring path) : m_path(std::move(path)) {}

  // From the last dot of the path's last component, as the Windows path functions find it.
  std::wstring GetExtension() override;
  // Read access, shared reading, existing files only. A second Open replaces (and closes) the
  // previous handle. Throws OSException.
  void Open() override;
  void SeekTo(int64_t position) override;
  void SeekForward(int64_t offset) override;
  bool TryReadBuffer(void* buffer, uint32_t size) override;

 private:
  void* Handle() const { return m_phFile ? m_phFile->value : nullptr; }

  std::wstring m_path;
  std::unique_ptr<HandleHolder> m_phFile;
};
