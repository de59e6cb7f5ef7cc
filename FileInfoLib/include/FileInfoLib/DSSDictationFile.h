// DSS and DS2 files: up to three 512-byte headers at the start, then 512-byte audio blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "FileInfoLib/DictationFile.h"

class DSSDictationFile final : public DictationFile {
 public:
  explicit DSSDictationFile(std::shared_ptr<File> file) : DictationFile(std::move(file)) {}

  std::shared_ptr<DSSHeaders> ReadHeaders(bool withOlympusDSSHeaders) override;

  // The compression mode of the first valid audio block behind numberOfHeaders headers, empty
  // when the file holds none. Reads each block once, so the time is bounded by the file size.
  std::shared_ptr<uint16_t> ReadAudioCompressionMode(uint8_t numberOfHeaders);
};
