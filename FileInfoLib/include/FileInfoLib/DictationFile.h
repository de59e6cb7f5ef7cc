// A reader of the dictation headers of one kind of file, and the library's entry point.
#pragma once

#include <memory>
#include <string>

#include "FileInfoLib/DSSHeaders.h"
#include "FileInfoLib/File.h"

class DictationFile {
 public:
  explicit DictationFile(std::shared_ptr<File> file) : m_pFile(std::move(file)) {}

  // Slot 0. withOlympusDSSHeaders lets the DSS reader take headers #2 and #3 also from files in
  // the other makers' header form; the WAV and MP3 readers ignore it.
  virtual std::shared_ptr<DSSHeaders> ReadHeaders(bool withOlympusDSSHeaders) = 0;

  // Opens the file and reads its headers with the reader for its extension. Empty when no
  // reader fits the extension. Throws the library's exceptions (FileInfoExceptions.h,
  // OSException.h).
  static std::shared_ptr<DSSHeaders> ReadHeaders(const std::wstring& filePath,
                                                 bool withOlympusDSSHeaders);

  // The reader for the file's extension (".DSS", ".DS2", ".WAV", ".MP3" in any case), or empty.
  static std::shared_ptr<DictationFile> Create(std::shared_ptr<File> file);

 protected:
  ~DictationFile() = default;

  // A zero-filled T filled with exactly sizeof(T) bytes from the current position.
  template <typename T>
  std::shared_ptr<T> ReadBuffer() {
    auto block = std::make_shared<T>();
    m_pFile->ReadBuffer(block.get(), static_cast<uint32_t>(sizeof(T)));
    return block;
  }

  std::shared_ptr<File> m_pFile;
};
