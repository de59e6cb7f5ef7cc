// MP3 files: the three headers in one private frame ("PRIV") of the ID3v2 tag at the start.
#pragma once

#include <cstdint>
#include <memory>

#include "FileInfoLib/DictationFile.h"

class MP3DictationFile final : public DictationFile {
 public:
  explicit MP3DictationFile(std::shared_ptr<File> file) : DictationFile(std::move(file)) {}

  // Ignores its argument. Empty when the tag has no dictation frame.
  std::shared_ptr<DSSHeaders> ReadHeaders(bool withOlympusDSSHeaders) override;
};
