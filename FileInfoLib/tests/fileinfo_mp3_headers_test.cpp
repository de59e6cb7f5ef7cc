/*
 * Checks how the three headers are found in the ID3v2 tag of an MP3 file. Each case builds a tag
 * from frames, reads it through ReadFromMemory and expects the headers, no result, a refused tag
 * or missing data. The difference matters: a tag without a usable dictation frame is no error,
 * while an unsupported tag is. Two further tests check that other frames are skipped without
 * reading their content, and that refusals are logged.
 */
#include <gtest/gtest.h>

#include "FileInfoLib/DictationPrivFrame.h"
#include "LogRecords.h"
#include "support/ReaderHarness.h"

namespace {

using namespace FileInfoTesting;
using B = DictationFileBuilder;
using Options = DictationFileBuilder::Id3Options;

const HeaderBlock H1 = B::Header1(3, "dss", 3, 1);
const HeaderBlock H2 = B::PatternBlock(2);
const HeaderBlock H3 = B::PatternBlock(3);
// Constants in one file are initialised in the order of their definition, so this must stay below
// the three blocks it is built from.
const Bytes Dictation = B::DictationFrame(H1, H2, H3);

Options With(uint8_t major, uint8_t revision, uint8_t flags = 0) {
  Options options;
  options.MajorVersion = major;
  options.Revision = revision;
  options.Flags = flags;
  return options;
}

Options Padded(size_t padding) {
  Options options;
  options.Padding = padding;
  return options;
}

Options Declared(uint32_t size) {
  Options options;
  options.DeclaredSize = size;
  return options;
}

// Byte 7 is the second of the four size bytes at offsets 6 to 9. Each may use only its lower 7
// bits, so setting the top bit makes the size invalid.
Bytes WithSizeByteTopBit(Bytes bytes) {
  bytes[7] |= 0x80;
  return bytes;
}

struct Mp3Case {
  const char* Name;
  Bytes File;
  Outcome Expected;
};

std::ostream& operator<<(std::ostream& out, const Mp3Case& c) { return out << c.Name; }

class Mp3HeadersTest : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3HeadersTest, FindsTheDictationFrame) {
  const Mp3Case& c = GetParam();
  const ReadResult result = ReadFromMemory(c.File, L".mp3", true);
  ASSERT_EQ(result.Kind, c.Expected) << result.What;
  if (c.Expected != Outcome::Headers) return;
  const auto& headers = *result.Headers;
  // Every file that yields headers carries the same three blocks, so the case needs no expected
  // bytes of its own.
  EXPECT_TRUE(SameBytes(headers.Header1, H1));
  EXPECT_TRUE(SameBytes(headers.Header2, H2));
  EXPECT_TRUE(SameBytes(headers.Header3, H3));
  // The compression mode comes from DSS audio blocks, and an MP3 file has none.
  EXPECT_FALSE(headers.CompressionMode);
}

// Same length as the real dictation frame, so neither this frame nor the next can be rejected by
// size; only the owner or the version differs.
const Bytes OtherOwner = B::DictationFrame(H1, H2, H3, "another.owner.of.a.private.frame");
const Bytes OtherVersion = B::DictationFrame(H1, H2, H3, {}, 1);

// The sizes sit close to the limits. A text frame with one content byte makes a tag body of 10 + 1
// = 11 bytes, just under 12. Declaring Dictation.size() - 1 lets the frame run one byte past the
// tag. The cut at 10 + 10 + 800 keeps the tag header, the frame header and 800 bytes of content.
// 0x0FFFFFFF is the largest size that four 7-bit bytes can hold.
INSTANTIATE_TEST_SUITE_P(
    Files, Mp3HeadersTest,
    ::testing::Values(
        Mp3Case{"dictation frame alone", B::Mp3(B::Id3Tag({Dictation})), Outcome::Headers},
        Mp3Case{"behind other frames",
                B::Mp3(B::Id3Tag({B::TextFrame("TIT2", "Title"), B::TextFrame("TPE1", "Someone"),
                                  B::Frame("PRIV", Bytes(20, 'p')), Dictation})),
                Outcome::Headers},
        Mp3Case{"followed by padding", B::Mp3(B::Id3Tag({Dictation}, Padded(2048))),
                Outcome::Headers},
        Mp3Case{"tag of version 2.2", B::Mp3(B::Id3Tag({Dictation}, With(2, 0))),
                Outcome::Headers},
        Mp3Case{"experimental flag accepted", B::Mp3(B::Id3Tag({Dictation}, With(3, 0, 0x20))),
                Outcome::Headers},
        Mp3Case{"no dictation frame", B::Mp3(B::Id3Tag({B::TextFrame("TIT2", "Title")})),
                Outcome::NoResult},
        Mp3Case{"padding only", B::Mp3(B::Id3Tag({}, Padded(512))), Outcome::NoResult},
        Mp3Case{"dictation frame behind padding",
                B::Mp3(B::Concat({B::Id3Tag({B::TextFrame("TIT2", "T")}, Declared(1600)),
                                  Bytes(10, 0), Dictation})),
                Outcome::NoResult},
        Mp3Case{"empty tag", B::Mp3(B::Id3Tag({})), Outcome::NoResult},
        Mp3Case{"less than 12 bytes of tag", B::Mp3(B::Id3Tag({B::Frame("TIT2", {0})})),
                Outcome::NoResult},
        Mp3Case{"private frame of another owner, then the dictation frame",
                B::Mp3(B::Id3Tag({OtherOwner, Dictation})), Outcome::Headers},
        Mp3Case{"private frame of another owner only", B::Mp3(B::Id3Tag({OtherOwner})),
                Outcome::NoResult},
        Mp3Case{"dictation frame of another version, then a valid one",
                B::Mp3(B::Id3Tag({OtherVersion, Dictation})), Outcome::Headers},
        Mp3Case{"dictation frame of another version only", B::Mp3(B::Id3Tag({OtherVersion})),
                Outcome::NoResult},
        Mp3Case{"private frame of another size skipped",
                B::Mp3(B::Id3Tag({B::Frame("PRIV", Bytes(1569, 'q')), Dictation})),
                Outcome::Headers},
        // Refused tags.
        Mp3Case{"version 2.4", B::Mp3(B::Id3Tag({Dictation}, With(4, 0))), Outcome::InvalidMp3},
        Mp3Case{"version 2.3.1", B::Mp3(B::Id3Tag({Dictation}, With(3, 1))),
                Outcome::InvalidMp3},
        Mp3Case{"major version 255", B::Mp3(B::Id3Tag({Dictation}, With(255, 0))),
                Outcome::InvalidMp3},
        Mp3Case{"unsynchronisation", B::Mp3(B::Id3Tag({Dictation}, With(3, 0, 0x80))),
                Outcome::InvalidMp3},
        Mp3Case{"extended header", B::Mp3(B::Id3Tag({Dictation}, With(3, 0, 0x40))),
                Outcome::InvalidMp3},
        Mp3Case{"size byte with its top bit set", WithSizeByteTopBit(B::Mp3(B::Id3Tag({Dictation}))),
                Outcome::InvalidMp3},
        Mp3Case{"no tag", B::Mp3({}, 2000), Outcome::InvalidMp3},
        Mp3Case{"shorter than the tag header", Bytes{'I', 'D', '3', 3, 0}, Outcome::NotEnoughData},
        // Sizes checked before use.
        Mp3Case{"dictation frame running past the tag",
                B::Mp3(B::Id3Tag({Dictation}, Declared(static_cast<uint32_t>(Dictation.size() - 1)))),
                Outcome::NoResult},
        Mp3Case{"frame size near 4 GiB",
                B::Mp3(B::Id3Tag({B::Frame("TXXX", {}, 0xFFFFFFF0), Dictation})),
                Outcome::NoResult},
        Mp3Case{"file ends inside the dictation frame",
                B::Truncated(B::Mp3(B::Id3Tag({Dictation})), 10 + 10 + 800),
                Outcome::NotEnoughData},
        Mp3Case{"tag size beyond the file",
                B::Mp3(B::Id3Tag({B::TextFrame("TIT2", "T")}, Declared(0x0FFFFFFF)), 0),
                Outcome::NotEnoughData}));

TEST(Mp3HeaderSearch, SkipsOtherFramesWithoutReadingThem) {
  auto file = MemoryFile::Create(
      B::Mp3(B::Id3Tag({B::Frame("APIC", Bytes(200000, 'a')), B::Frame("PRIV", Bytes(90000)),
                        Dictation})),
      L".mp3");
  const ReadResult result = ReadFromMemory(file);
  ASSERT_EQ(result.Kind, Outcome::Headers);
  // Counts the tag header, three frame headers and the content of the dictation frame. The 290000
  // content bytes of the two other frames must not appear here, so the private frame has to be
  // rejected by its size alone.
  EXPECT_EQ(file->GetBytesRead(), 10u + 3 * 10u + sizeof(DictationPrivFrame));
}

TEST(Mp3HeaderSearch, LogsVersionAndRefusals) {
  kvxtest::ClearLogRecords();
  // Both frames are needed: the first is refused for its owner, the second gets past that check
  // and is refused for its version.
  ReadFromMemory(B::Mp3(B::Id3Tag({OtherOwner, OtherVersion})), L".mp3");
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "pID3Header->Version=0300"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "invalid self identifier in PRIV frame"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "invalid version in PRIV frame"));
  ReadFromMemory(B::Mp3(B::Id3Tag({}, With(4, 0))), L".mp3");
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "ID3v2 tag version not supported"));
}

}  // namespace
