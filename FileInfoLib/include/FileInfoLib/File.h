// Read-only file seen by the dictation-header readers. Only WindowsFile touches the OS, so the
// readers also run over an in-memory file (tests, fuzzing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class File {
 public:
  // Slot 0: the extension of the path, with its dot ("" when there is none).
  virtual std::wstring GetExtension() = 0;
  // Slot 1: opens the file for reading; throws OSException on failure.
  virtual void Open() = 0;
  // Slot 2: absolute position from the start of the file.
  virtual void SeekTo(int64_t position) = 0;
  // Slot 3: moves forward from the current position.
  virtual void SeekForward(int64_t offset) = 0;
  // Slot 4: reads up to size bytes; true only when all size bytes were read.
  virtual bool TryReadBuffer(void* buffer, uint32_t size) = 0;

  // Reads exactly size bytes; throws NotEnoughDataException when the file ends before.
  void ReadBuffer(void* buffer, uint32_t size);

  // A new WindowsFile for the path (not opened yet).
  static std::shared_ptr<File> Create(const std::wstring& path);

 protected:
  // Always held by a shared pointer that deletes the concrete type.
  ~File() = default;
};
