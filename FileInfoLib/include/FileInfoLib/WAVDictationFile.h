// WAV files: header #1 and #2 in an "ICMT" chunk, the first half of header #3 in an "IKEY"
// chunk, both inside a "LIST" chunk of type "INFO".
#pragma once

#include <cstdint>
#include <memory>

#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/WAVChunkHeader.h"

class WAVDictationFile final : public DictationFile {
 public:
  static constexpr uint32_t ICMTContentSize = 1024;
  static constexpr uint32_t IKEYContentSize = 280;
  static constexpr uint32_t IKEYTypeLength = 24;
  static constexpr const char* IKEYMarkerType = "SpokenInstructionMarkers";

  explicit WAVDictationFile(std::shared_ptr<File> file) : DictationFile(std::move(file)) {}

  // Ignores its argument: WAV files carry no compression mode and one header form.
  std::shared_ptr<DSSHeaders> ReadHeaders(bool withOlympusDSSHeaders) override;

  // Reads the chunks that fill length bytes from the current position; true once all three
  // headers are found. Lists nest only one level (an INFO list inside the RIFF content).
  bool ProcessChunkContent(uint32_t length);

 private:
  bool ProcessChunks(uint64_t length, int depth);
  bool ProcessChunk(const WAVChunkHeader& header, int depth);
  bool ProcessListChunk(uint32_t size, int depth);
  void ProcessICMTChunk(uint32_t size);
  void ProcessIKEYChunk(uint32_t size);
  bool IsChunkType(const char* type);
  bool IsComplete() const;
  void Read(void* buffer, uint32_t size);
  void SkipTo(uint64_t position);

  std::shared_ptr<DSSHeaders> m_pHeaders = std::make_shared<DSSHeaders>();
  uint64_t m_position = 0;  // current file position, counted by this reader
};
