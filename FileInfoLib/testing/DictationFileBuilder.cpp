/*
 * Builds dictation files as byte vectors in memory, both well-formed and deliberately broken.
 * Header blocks start as a repeatable pattern and have single fields patched over it. The blocks
 * are then wrapped for a container: Dss joins them directly, Wav nests them in chunks through
 * ChunkBytes, and Mp3 places audio behind an Id3Tag made of frames. Sizes are computed from the
 * content unless a declared size is given, which is then written unchecked. SampleFile assembles
 * one complete file per kind, and Variants adds edge cases to it.
 */
#include "FileInfoLib/testing/DictationFileBuilder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "FileInfoLib/DictationPrivFrame.h"

namespace FileInfoTesting {

namespace {

// Writes exactly length bytes: longer text is cut, shorter text is filled up with zeros, and no
// terminator is added when the text fills the field.
void AppendText(Bytes& bytes, std::string_view text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    bytes.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
}

void AppendU32LE(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendU32BE(Bytes& bytes, uint32_t value) {
  for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// The offset >> 8 term keeps the two halves of a 512-byte block apart, because offset * 7 repeats
// modulo 256 every 256 bytes. With seed 1, offset 0 gives 32 and offset 256 gives 31 + 101 + 1 =
// 133.
uint8_t PatternByte(uint32_t seed, size_t offset) {
  return static_cast<uint8_t>(seed * 31u + offset * 7u + (offset >> 8) * 101u + 1u);
}

}  // namespace

HeaderBlock DictationFileBuilder::PatternBlock(uint8_t seed) {
  HeaderBlock block;
  for (size_t i = 0; i < block.size(); ++i) block[i] = PatternByte(seed, i);
  return block;
}

// Patches the count into byte 0, the identifier into bytes 1 to 3 and the format into bytes 8 to
// 11. The other bytes keep the pattern of the seed, so a reader that takes a wrong offset gets a
// visibly different value.
HeaderBlock DictationFileBuilder::Header1(uint8_t headerCount, std::string_view selfIdentifier,
                                          uint32_t headerFormat, uint8_t seed) {
  HeaderBlock block = PatternBlock(seed);
  PutU8(block, 0, headerCount);
  for (size_t i = 0; i < 3; ++i) {
    block[1 + i] = i < selfIdentifier.size() ? static_cast<uint8_t>(selfIdentifier[i]) : 0;
  }
  PutU32(block, 8, headerFormat);
  return block;
}

// The Put methods use at(), so a field that runs past the end of the block throws instead of
// writing outside it.
void DictationFileBuilder::PutU8(HeaderBlock& block, size_t offset, uint8_t value) {
  block.at(offset) = value;
}

void DictationFileBuilder::PutU16(HeaderBlock& block, size_t offset, uint16_t value) {
  block.at(offset) = static_cast<uint8_t>(value);
  block.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void DictationFileBuilder::PutU32(HeaderBlock& block, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) block.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void DictationFileBuilder::PutText(HeaderBlock& block, size_t offset, std::string_view text,
                                   size_t fieldLength) {
  for (size_t i = 0; i < fieldLength; ++i) {
    block.at(offset + i) = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
  }
}

Bytes DictationFileBuilder::AudioBlock(uint8_t compressionMode, uint8_t numberOfFrames) {
  // Stored b0, b1 and b3 zero give frame pointer 0; b2 and b5 both carry the frame count.
  return RawAudioBlock({0, 0, numberOfFrames, 0, compressionMode, numberOfFrames});
}

// Takes the six bytes in the order they have in the file, before a reader swaps the bytes of each
// word.
Bytes DictationFileBuilder::RawAudioBlock(std::array<uint8_t, 6> storedBytes) {
  Bytes block(512);
  for (size_t i = 0; i < block.size(); ++i) block[i] = PatternByte(0x5A, i);
  std::copy(storedBytes.begin(), storedBytes.end(), block.begin());
  return block;
}

// Does not compare the number of headers with the count stored in header #1, so a file may promise
// more or fewer headers than it holds.
Bytes DictationFileBuilder::Dss(const std::vector<HeaderBlock>& headers,
                                const std::vector<Bytes>& audio) {
  Bytes bytes;
  for (const auto& header : headers) bytes.insert(bytes.end(), header.begin(), header.end());
  for (const auto& block : audio) Append(bytes, block);
  return bytes;
}

DictationFileBuilder::Chunk DictationFileBuilder::RawChunk(std::string_view id, Bytes content,
                                                           std::optional<uint32_t> declaredSize) {
  return Chunk{std::string(id), std::move(content), declaredSize};
}

// The type is part of the content and counts towards the size: a list without children has size 4.
DictationFileBuilder::Chunk DictationFileBuilder::List(std::string_view type,
                                                       const std::vector<Chunk>& children,
                                                       std::optional<uint32_t> declaredSize) {
  Bytes content;
  AppendText(content, type, 4);
  for (const auto& child : children) Append(content, ChunkBytes(child));
  return Chunk{"LIST", std::move(content), declaredSize};
}

DictationFileBuilder::Chunk DictationFileBuilder::Icmt(const HeaderBlock& header1,
                                                       const HeaderBlock& header2) {
  Bytes content(header1.begin(), header1.end());
  content.insert(content.end(), header2.begin(), header2.end());
  return Chunk{"ICMT", std::move(content), std::nullopt};
}

// Holds only the first 256 bytes of header #3 behind the 24-byte type, 280 bytes in all, so the
// second half of that header is lost in a WAV file.
DictationFileBuilder::Chunk DictationFileBuilder::Ikey(const HeaderBlock& header3,
                                                       std::string_view type) {
  Bytes content;
  AppendText(content, type, 24);
  content.insert(content.end(), header3.begin(), header3.begin() + 256);
  return Chunk{"IKEY", std::move(content), std::nullopt};
}

// The values are little-endian: 0x40, 0x1F is 8000, and 0x80, 0x3E is 16000 bytes per second,
// which is 8000 samples of 2 bytes. The 2 after it is the size of one sample in bytes.
DictationFileBuilder::Chunk DictationFileBuilder::FmtChunk() {
  // PCM, one channel, 8000 samples per second, 16 bits.
  Bytes content = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  return Chunk{"fmt ", std::move(content), std::nullopt};
}

DictationFileBuilder::Chunk DictationFileBuilder::DataChunk(size_t size) {
  Bytes content(size);
  for (size_t i = 0; i < size; ++i) content[i] = PatternByte(0x33, i);
  return Chunk{"data", std::move(content), std::nullopt};
}

// The size excludes the 8 bytes of id and size. A declared size changes only the number written,
// never the content that follows.
Bytes DictationFileBuilder::ChunkBytes(const Chunk& chunk) {
  Bytes bytes;
  AppendText(bytes, chunk.Id, 4);
  AppendU32LE(bytes, chunk.DeclaredSize ? *chunk.DeclaredSize
                                        : static_cast<uint32_t>(chunk.Content.size()));
  Append(bytes, chunk.Content);
  return bytes;
}

// The RIFF size covers the form type and the chunks but not the first 8 bytes. A file with only
// the fmt chunk gets 4 + 8 + 16 = 28.
Bytes DictationFileBuilder::Wav(const std::vector<Chunk>& chunks, std::optional<uint32_t> riffSize,
                                std::string_view formType) {
  Bytes content;
  AppendText(content, formType, 4);
  for (const auto& chunk : chunks) Append(content, ChunkBytes(chunk));
  Bytes bytes;
  AppendText(bytes, "RIFF", 4);
  AppendU32LE(bytes, riffSize ? *riffSize : static_cast<uint32_t>(content.size()));
  Append(bytes, content);
  return bytes;
}

// Unlike RIFF sizes, the frame size is big-endian. It excludes the 10-byte frame header, whose
// last two bytes are flags and stay zero.
Bytes DictationFileBuilder::Frame(std::string_view id, const Bytes& content,
                                  std::optional<uint32_t> declaredSize) {
  Bytes bytes;
  AppendText(bytes, id, 4);
  AppendU32BE(bytes, declaredSize ? *declaredSize : static_cast<uint32_t>(content.size()));
  bytes.push_back(0);
  bytes.push_back(0);
  Append(bytes, content);
  return bytes;
}

Bytes DictationFileBuilder::DictationFrame(const HeaderBlock& header1, const HeaderBlock& header2,
                                           const HeaderBlock& header3, std::string_view owner,
                                           uint8_t version) {
  Bytes content;
  // An empty owner selects the real identifier. Any other owner is cut or padded to the same
  // length, so the frame keeps its size and a reader can tell it apart only by comparing the
  // owner.
  if (owner.empty()) {
    content.insert(content.end(), DictationPrivFrame::OwnerIdentifier,
                   DictationPrivFrame::OwnerIdentifier + DictationPrivFrame::OwnerIdentifierSize);
  } else {
    AppendText(content, owner, DictationPrivFrame::OwnerIdentifierSize);
  }
  content.push_back(version);
  for (const auto* header : {&header1, &header2, &header3}) {
    content.insert(content.end(), header->begin(), header->end());
  }
  return Frame("PRIV", content);
}

Bytes DictationFileBuilder::TextFrame(std::string_view id, std::string_view text) {
  Bytes content = {0};  // ISO-8859-1
  AppendText(content, text, text.size());
  return Frame(id, content);
}

Bytes DictationFileBuilder::Id3Tag(const std::vector<Bytes>& frames, const Id3Options& options) {
  Bytes body;
  for (const auto& frame : frames) Append(body, frame);
  body.resize(body.size() + options.Padding, 0);
  const uint32_t size =
      options.DeclaredSize ? *options.DeclaredSize : static_cast<uint32_t>(body.size());
  Bytes bytes = {'I', 'D', '3', options.MajorVersion, options.Revision, options.Flags};
  // The tag size is stored with 7 bits per byte and the top bit clear, highest byte first: 1000 =
  // 7 * 128 + 104 becomes 0, 0, 7, 104. It includes the padding but not the 10-byte tag header;
  // bits above the 28th are dropped.
  for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<uint8_t>((size >> (7 * i)) & 0x7F));
  Append(bytes, body);
  return bytes;
}

Bytes DictationFileBuilder::Mp3(const Bytes& tag, size_t audioSize) {
  Bytes bytes = tag;
  for (size_t i = 0; i < audioSize; ++i) {
    // An MPEG frame sync at the start of every 144-byte frame, filler in between.
    const size_t inFrame = i % 144;
    bytes.push_back(inFrame == 0 ? 0xFF : inFrame == 1 ? 0xFB : PatternByte(0x77, i));
  }
  return bytes;
}

// The same kind and seed give the same bytes. The three headers use neighbouring pattern seeds, so
// a reader that mixes them up is noticed.
Bytes DictationFileBuilder::SampleFile(Kind kind, uint32_t seed) {
  const auto s = static_cast<uint8_t>(seed);
  HeaderBlock header1 = Header1(3, kind == Kind::Ds2 ? "ds2" : "dss", 3, s);
  PutText(header1, 12, "AUTHOR" + std::to_string(seed % 1000), 16);
  HeaderBlock header2 = PatternBlock(static_cast<uint8_t>(s + 1));
  PutU16(header2, 16, 2);
  // Eleven fields of 30 bytes lie back to back: the first starts at 34, the last at 34 + 300 = 334
  // and ends before 364, well inside the block.
  for (size_t k = 0; k < 11; ++k) {
    PutText(header2, 34 + 30 * k, "Text" + std::to_string(k + 1) + "-" + std::to_string(seed),
            30);
  }
  const HeaderBlock header3 = PatternBlock(static_cast<uint8_t>(s + 2));

  switch (kind) {
    case Kind::Dss:
    case Kind::Ds2: {
      // The remainder keeps the mode between 0 and 6, the values a reader accepts. Only the first
      // block carries the mode of the seed; the seven behind it have mode 2, so taking the mode
      // from a later block usually shows.
      std::vector<Bytes> audio = {AudioBlock(static_cast<uint8_t>(seed % 7))};
      for (int i = 0; i < 7; ++i) audio.push_back(AudioBlock(2, 6));
      return Dss({header1, header2, header3}, audio);
    }
    case Kind::Wav:
      return Wav({FmtChunk(), List("INFO", {Icmt(header1, header2), Ikey(header3)}),
                  DataChunk(4096)});
    case Kind::Mp3: {
      Id3Options options;
      options.Padding = 256;
      return Mp3(Id3Tag({TextFrame("TIT2", "Dictation " + std::to_string(seed)),
                         DictationFrame(header1, header2, header3)},
                        options),
                 4096);
    }
  }
  return {};
}

std::wstring DictationFileBuilder::Extension(Kind kind) {
  switch (kind) {
    case Kind::Dss: return L".dss";
    case Kind::Ds2: return L".DS2";
    case Kind::Wav: return L".wav";
    case Kind::Mp3: return L".mp3";
  }
  return L"";
}

std::vector<Bytes> DictationFileBuilder::Variants(Kind kind) {
  const HeaderBlock h2 = PatternBlock(2), h3 = PatternBlock(3);
  const HeaderBlock own = Header1(3, "dss", 3, 1);
  std::vector<Bytes> files;
  switch (kind) {
    case Kind::Dss:
    case Kind::Ds2:
      // Both kinds share this list. The cut at 700 falls inside header #2, and the cut at 1536 +
      // 100 leaves three whole headers and 100 bytes of the first audio block.
      files = {
          SampleFile(Kind::Dss, 1),
          SampleFile(Kind::Ds2, 2),
          Dss({Header1(1, "dss", 3)}, {AudioBlock(3)}),
          Dss({Header1(2, "enc", 3), h2}, {AudioBlock(7), AudioBlock(1)}),
          Dss({Header1(3, "ds2", 2), h2, h3}, {RawAudioBlock({0, 0, 0, 0, 2, 5})}),
          Dss({Header1(3, "ds2", 2), h2, h3}, {RawAudioBlock({0, 10, 13, 0, 2, 13})}),
          Dss({Header1(3, "DSS", 3), h2, h3}, {AudioBlock(2)}),
          Dss({Header1(255, "dss", 3), h2, h3}, {}),
          Truncated(SampleFile(Kind::Dss, 3), 700),
          Truncated(SampleFile(Kind::Dss, 4), 1536 + 100),
      };
      break;
    case Kind::Wav:
      // Covers chunk order, repeated and nested lists, and sizes that are too large or too small
      // for the content. The cut at 500 falls inside header #1, whose bytes start at 56: 12 for
      // RIFF, 24 for fmt, 12 for the list and 8 for the ICMT chunk header.
      files = {
          SampleFile(Kind::Wav, 1),
          Wav({List("INFO", {Icmt(own, h2)})}),
          Wav({List("INFO", {Ikey(h3), Icmt(own, h2)}), DataChunk(64)}),
          Wav({List("INFO", {Ikey(h3, "SpokXnInstructionMarkers")}), List("adtl", {})}),
          Wav({List("INFO", {Icmt(own, h2)}), List("INFO", {Icmt(own, h2)})}),
          Wav({List("INFO", {List("INFO", {Icmt(own, h2)})})}),
          Wav({List("INFO", {Icmt(own, h2), RawChunk("IKEY", {}, 0x7FFFFFF0)})}),
          Wav({RawChunk("LIST", {'I', 'N', 'F', 'O'}, 2)}),
          Wav({FmtChunk()}, 3),
          Truncated(SampleFile(Kind::Wav, 2), 500),
      };
      break;
    case Kind::Mp3: {
      Id3Options padded;
      padded.Padding = 64;
      Id3Options v24;
      v24.MajorVersion = 4;
      Id3Options tooSmall;
      tooSmall.DeclaredSize = 1000;
      // The declared size of 1000 ends the tag inside the dictation frame, whose three headers
      // alone take 1536 bytes. The TXXX frame claims almost 4 GiB but has no content.
      files = {
          SampleFile(Kind::Mp3, 1),
          Mp3(Id3Tag({DictationFrame(own, h2, h3)})),
          Mp3(Id3Tag({Frame("PRIV", Bytes(40, 'p')), DictationFrame(own, h2, h3, {}, 1)}, padded)),
          Mp3(Id3Tag({DictationFrame(own, h2, h3, "another.owner.of.a.private.frame")})),
          Mp3(Id3Tag({TextFrame("TIT2", "Title")}, v24)),
          Mp3(Id3Tag({DictationFrame(own, h2, h3)}, tooSmall)),
          Mp3(Id3Tag({Frame("TXXX", {}, 0xFFFFFFF0)})),
          Truncated(SampleFile(Kind::Mp3, 2), 400),
      };
      break;
    }
  }
  return files;
}

// Only shortens: a length beyond the end leaves the bytes as they are.
Bytes DictationFileBuilder::Truncated(Bytes bytes, size_t length) {
  if (bytes.size() > length) bytes.resize(length);
  return bytes;
}

Bytes DictationFileBuilder::Concat(const std::vector<Bytes>& parts) {
  Bytes bytes;
  for (const auto& part : parts) Append(bytes, part);
  return bytes;
}

bool DictationFileBuilder::WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace FileInfoTesting
