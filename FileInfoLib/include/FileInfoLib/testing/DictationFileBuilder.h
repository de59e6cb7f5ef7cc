// Generates dictation files in memory (no real audio) for the unit tests, the file-operation
// tests, the benchmarks and the fuzz seeds: DSS/DS2 files, RIFF/WAVE files with INFO lists and
// MP3 files with an ID3v2 tag, in their valid and malformed variants. OS-free.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FileInfoTesting {

using Bytes = std::vector<uint8_t>;
using HeaderBlock = std::array<uint8_t, 512>;

class DictationFileBuilder {
 public:
  // ---- header blocks ----
  // 512 bytes of a pattern that differs per seed and per offset, so a copy of any field can be
  // told from a copy of any other.
  static HeaderBlock PatternBlock(uint8_t seed);
  // A pattern block with the header count at 0, the self identifier at 1 (three characters)
  // and the header format at 8.
  static HeaderBlock Header1(uint8_t headerCount, std::string_view selfIdentifier,
                             uint32_t headerFormat, uint8_t seed = 1);
  static void PutU8(HeaderBlock& block, size_t offset, uint8_t value);
  static void PutU16(HeaderBlock& block, size_t offset, uint16_t value);
  static void PutU32(HeaderBlock& block, size_t offset, uint32_t value);
  // Writes the text and zero-fills the rest of the field of fieldLength bytes.
  static void PutText(HeaderBlock& block, size_t offset, std::string_view text,
                      size_t fieldLength);

  // ---- DSS / DS2 ----
  // A 512-byte audio block whose stored bytes give this compression mode, number of frames
  // (in b2) and frame pointer 0; the rest is a pattern.
  static Bytes AudioBlock(uint8_t compressionMode, uint8_t numberOfFrames = 5);
  // A 512-byte audio block with the six stored bytes b0..b5 as given.
  static Bytes RawAudioBlock(std::array<uint8_t, 6> storedBytes);
  // The headers in order, then the audio blocks.
  static Bytes Dss(const std::vector<HeaderBlock>& headers, const std::vector<Bytes>& audio);

  // ---- RIFF / WAVE ----
  struct Chunk {
    std::string Id;                        // four characters
    Bytes Content;
    std::optional<uint32_t> DeclaredSize;  // the size written, when not Content.size()
  };
  static Chunk RawChunk(std::string_view id, Bytes content,
                        std::optional<uint32_t> declaredSize = std::nullopt);
  // A "LIST" chunk of the type with the children's bytes as its content.
  static Chunk List(std::string_view type, const std::vector<Chunk>& children,
                    std::optional<uint32_t> declaredSize = std::nullopt);
  // "ICMT" with header #1 and header #2 (1024 bytes).
  static Chunk Icmt(const HeaderBlock& header1, const HeaderBlock& header2);
  // "IKEY" with the 24-byte type and the first 256 bytes of header #3 (280 bytes).
  static Chunk Ikey(const HeaderBlock& header3,
                    std::string_view type = "SpokenInstructionMarkers");
  static Chunk FmtChunk();
  static Chunk DataChunk(size_t size);
  static Bytes ChunkBytes(const Chunk& chunk);
  // "RIFF", its size (the content's, or riffSize), the form type, then the chunks.
  static Bytes Wav(const std::vector<Chunk>& chunks,
                   std::optional<uint32_t> riffSize = std::nullopt,
                   std::string_view formType = "WAVE");

  // ---- ID3v2 / MP3 ----
  struct Id3Options {
    uint8_t MajorVersion = 3;
    uint8_t Revision = 0;
    uint8_t Flags = 0;
    size_t Padding = 0;                   // zero bytes after the frames
    std::optional<uint32_t> DeclaredSize;  // the tag size written, when not the real one
  };
  // A frame: id, big-endian size (the content's, or declaredSize), flags 0, content.
  static Bytes Frame(std::string_view id, const Bytes& content,
                     std::optional<uint32_t> declaredSize = std::nullopt);
  // The dictation "PRIV" frame (1570 bytes of content).
  static Bytes DictationFrame(const HeaderBlock& header1, const HeaderBlock& header2,
                              const HeaderBlock& header3, std::string_view owner = {},
                              uint8_t version = 0);
  // A text frame ("TIT2", "TPE1", ...).
  static Bytes TextFrame(std::string_view id, std::string_view text);
  // The tag header and the frames; an ID3v2 size is written 7 bits per byte.
  static Bytes Id3Tag(const std::vector<Bytes>& frames, const Id3Options& options);
  static Bytes Id3Tag(const std::vector<Bytes>& frames) { return Id3Tag(frames, Id3Options()); }
  // The tag followed by some fake audio frames.
  static Bytes Mp3(const Bytes& tag, size_t audioSize = 1024);

  // ---- whole sample files ----
  enum class Kind { Dss, Ds2, Wav, Mp3 };
  // A complete dictation file of the kind with three headers (author and work type texts set
  // from the seed) and a valid audio block or a container of audio.
  static Bytes SampleFile(Kind kind, uint32_t seed);
  static std::wstring Extension(Kind kind);  // ".dss", ".DS2", ".wav", ".mp3"
  // Valid and malformed files of the kind (DSS and DS2 share one set): the fuzz seeds, and
  // the inputs of the tests that every reader survives.
  static std::vector<Bytes> Variants(Kind kind);

  static Bytes Truncated(Bytes bytes, size_t length);
  static Bytes Concat(const std::vector<Bytes>& parts);
  static Bytes ToBytes(const HeaderBlock& block) { return Bytes(block.begin(), block.end()); }
  // Writes the bytes to a file (replacing it); false when that fails.
  static bool WriteFile(const std::filesystem::path& path, const Bytes& bytes);
};

}  // namespace FileInfoTesting
