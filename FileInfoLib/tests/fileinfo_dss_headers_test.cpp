/*
 * Checks how DSS files are read: which of the three 512-byte headers are returned, and which
 * compression mode the scan of the audio blocks finds. The parameterised test builds each file in
 * memory, reads it through ReadFromMemory and compares the result with the source bytes. The tests
 * after it look at single steps: decoding an audio block, mapping the identifier, the number of
 * reads, the start of the scan, read failures and the log.
 */
#include <gtest/gtest.h>

#include <optional>

#include "FileInfoLib/DSSAudioBlock.h"
#include "FileInfoLib/DSSDictationFile.h"
#include "FileInfoLib/DSSHeaderSelfIdentifier.h"
#include "LogRecords.h"
#include "support/ReaderHarness.h"

namespace {

using namespace FileInfoTesting;
using B = DictationFileBuilder;

HeaderBlock H1(uint8_t count, const char* id = "dss", uint32_t format = 3) {
  return B::Header1(count, id, format, 1);
}
// Headers #2 and #3 have different pattern seeds, so a header read from the wrong offset fails the
// comparison.
const HeaderBlock H2 = B::PatternBlock(2);
const HeaderBlock H3 = B::PatternBlock(3);

// One file and what reading it must give. The header and mode fields are checked only when
// Expected is Outcome::Headers; in the other cases they are fillers.
struct DssCase {
  const char* Name;
  Bytes File;
  bool WithOlympusDSSHeaders;
  Outcome Expected;
  bool HasHeader2;
  bool HasHeader3;
  // Empty means that the headers are read but no valid audio block is found, which is not an
  // error.
  std::optional<uint16_t> Mode;
};

// Lets GoogleTest print the name of a failing case instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const DssCase& c) { return out << c.Name; }

class DssHeadersTest : public ::testing::TestWithParam<DssCase> {};

TEST_P(DssHeadersTest, ReadsHeadersAndCompressionMode) {
  const DssCase& c = GetParam();
  const ReadResult result = ReadFromMemory(c.File, L".dss", c.WithOlympusDSSHeaders);
  // Has to be an ASSERT, since the code below dereferences result.Headers, which is of use only
  // after the expected outcome.
  ASSERT_EQ(result.Kind, c.Expected) << result.What;
  if (c.Expected != Outcome::Headers) return;
  const auto& headers = *result.Headers;
  ASSERT_TRUE(headers.Header1);
  EXPECT_EQ(std::memcmp(headers.Header1->Bytes, c.File.data(), 512), 0);
  EXPECT_EQ(static_cast<bool>(headers.Header2), c.HasHeader2);
  if (c.HasHeader2) {
    EXPECT_EQ(std::memcmp(headers.Header2->Bytes, c.File.data() + 512, 512), 0);
  }
  EXPECT_EQ(static_cast<bool>(headers.Header3), c.HasHeader3);
  if (c.HasHeader3) {
    EXPECT_EQ(std::memcmp(headers.Header3->Bytes, c.File.data() + 1024, 512), 0);
  }
  // Presence is asserted first, so that the dereference below happens only when both sides have a
  // mode.
  ASSERT_EQ(static_cast<bool>(headers.CompressionMode), c.Mode.has_value());
  if (c.Mode) {
    EXPECT_EQ(*headers.CompressionMode, *c.Mode);
  }
}

const Bytes Valid4 = B::AudioBlock(4);

// The scan starts at header count * 512: a count of 255 gives 130560, far behind the file, so no
// mode is found. The frame count comes from b2, or from b5 when b2 is 0 or 255; 13 is accepted and
// 14 is not. With 13 frames a frame pointer of 16 * 10 = 160 is skipped and 16 * 9 = 144 accepted.
// With 3 frames the second form still accepts 16 * (16 * 1 + 5) = 336 but not 16 * (16 * 15) =
// 3840, so 160 is no limit for every block.
INSTANTIATE_TEST_SUITE_P(
    Files, DssHeadersTest,
    ::testing::Values(
        // Header counts and forms.
        DssCase{"three headers", B::Dss({H1(3), H2, H3}, {Valid4}), false, Outcome::Headers, true,
                true, 4},
        DssCase{"two headers", B::Dss({H1(2), H2}, {B::AudioBlock(5)}), false, Outcome::Headers,
                true, false, 5},
        DssCase{"one header, audio from byte 512", B::Dss({H1(1)}, {B::AudioBlock(6)}), false,
                Outcome::Headers, false, false, 6},
        DssCase{"other makers' form without the flag", B::Dss({H1(3, "ds2", 2), H2, H3}, {Valid4}),
                false, Outcome::Headers, false, false, 4},
        DssCase{"other makers' form with the flag", B::Dss({H1(3, "ds2", 2), H2, H3}, {Valid4}),
                true, Outcome::Headers, true, true, 4},
        DssCase{"other makers' form, two headers, with the flag",
                B::Dss({H1(2, "dss", 2), H2}, {Valid4}), true, Outcome::Headers, true, false, 4},
        DssCase{"unknown format carries no further headers",
                B::Dss({H1(3, "dss", 7), H2, H3}, {Valid4}), true, Outcome::Headers, false, false,
                4},
        DssCase{"enc file", B::Dss({H1(3, "enc"), H2, H3}, {Valid4}), false, Outcome::Headers,
                true, true, 4},
        DssCase{"ds2 file", B::Dss({H1(3, "ds2"), H2, H3}, {Valid4}), false, Outcome::Headers,
                true, true, 4},
        DssCase{"no header count: the scan starts at header #1",
                B::Dss({H1(0)}, {B::AudioBlock(2)}), false, Outcome::Headers, false, false, 2},
        DssCase{"header count beyond the file", B::Dss({H1(255), H2, H3}, {Valid4}), false,
                Outcome::Headers, true, true, std::nullopt},
        // Self identifier.
        DssCase{"upper-case identifier", B::Dss({H1(3, "DSS"), H2, H3}, {Valid4}), false,
                Outcome::InvalidDss, false, false, std::nullopt},
        DssCase{"foreign identifier", B::Dss({H1(3, "xyz"), H2, H3}, {Valid4}), false,
                Outcome::InvalidDss, false, false, std::nullopt},
        // Truncated files.
        DssCase{"empty file", {}, false, Outcome::NotEnoughData, false, false, std::nullopt},
        DssCase{"shorter than header #1", B::Truncated(B::Dss({H1(3), H2, H3}, {}), 511), false,
                Outcome::NotEnoughData, false, false, std::nullopt},
        DssCase{"ends inside header #2", B::Truncated(B::Dss({H1(3), H2, H3}, {}), 700), false,
                Outcome::NotEnoughData, false, false, std::nullopt},
        DssCase{"ends inside header #3", B::Truncated(B::Dss({H1(3), H2, H3}, {}), 1300), false,
                Outcome::NotEnoughData, false, false, std::nullopt},
        DssCase{"no audio", B::Dss({H1(3), H2, H3}, {}), false, Outcome::Headers, true, true,
                std::nullopt},
        DssCase{"partial audio block", B::Truncated(B::Dss({H1(3), H2, H3}, {Valid4}), 1536 + 511),
                false, Outcome::Headers, true, true, std::nullopt},
        // The scan for a valid audio block.
        DssCase{"compression mode 7 skipped", B::Dss({H1(1)}, {B::AudioBlock(7), B::AudioBlock(3)}),
                false, Outcome::Headers, false, false, 3},
        DssCase{"compression mode 6 accepted", B::Dss({H1(1)}, {B::AudioBlock(6), Valid4}), false,
                Outcome::Headers, false, false, 6},
        DssCase{"frames 0 in b2 falls back to b5",
                B::Dss({H1(1)}, {B::RawAudioBlock({0, 0, 0, 0, 2, 5})}), false, Outcome::Headers,
                false, false, 2},
        DssCase{"frames 0 in b2 and b5 skipped",
                B::Dss({H1(1)}, {B::RawAudioBlock({0, 0, 0, 0, 2, 0}), B::AudioBlock(1)}), false,
                Outcome::Headers, false, false, 1},
        DssCase{"frames 255 in b2 falls back to b5",
                B::Dss({H1(1)}, {B::RawAudioBlock({0, 0, 255, 0, 3, 7})}), false, Outcome::Headers,
                false, false, 3},
        DssCase{"frames 14 skipped",
                B::Dss({H1(1)}, {B::RawAudioBlock({0, 0, 14, 0, 2, 14}), B::AudioBlock(5)}), false,
                Outcome::Headers, false, false, 5},
        DssCase{"frames 13 accepted", B::Dss({H1(1)}, {B::RawAudioBlock({0, 0, 13, 0, 2, 13})}),
                false, Outcome::Headers, false, false, 2},
        DssCase{"frame pointer at the limit skipped",
                B::Dss({H1(1)}, {B::RawAudioBlock({0, 10, 13, 0, 2, 13}), B::AudioBlock(6)}), false,
                Outcome::Headers, false, false, 6},
        DssCase{"frame pointer below the limit accepted",
                B::Dss({H1(1)}, {B::RawAudioBlock({0, 9, 13, 0, 2, 13})}), false, Outcome::Headers,
                false, false, 2},
        DssCase{"second frame pointer form too large skipped",
                B::Dss({H1(1)}, {B::RawAudioBlock({0x0F, 0, 3, 0, 2, 3}), B::AudioBlock(4)}), false,
                Outcome::Headers, false, false, 4},
        DssCase{"second frame pointer form accepted",
                B::Dss({H1(1)}, {B::RawAudioBlock({0x01, 0, 3, 5, 2, 3})}), false, Outcome::Headers,
                false, false, 2},
        DssCase{"only invalid blocks",
                B::Dss({H1(3), H2, H3}, {B::AudioBlock(9), B::AudioBlock(2, 0), B::AudioBlock(8)}),
                false, Outcome::Headers, true, true, std::nullopt}));

// Stored holds the bytes in file order; the other fields are the values expected after SwapBytes.
struct AudioBlockCase {
  std::array<uint8_t, 6> Stored;
  uint8_t Mode;
  uint8_t Frames;
  uint32_t FramePointer;
};

// The pointer of the second case is 16 * b1 plus the high half of b0: 16 * 1 + 2 = 18. In the
// fourth case that sum is 0, and the expected value comes from the low half of b0 and from b3
// instead: 16 * (16 * 5 + 7) = 1392. The second and third cases take the frames from b5, because
// b2 is 0 or 255.
TEST(DssAudioBlock, DecodesTheSwappedWords) {
  const AudioBlockCase cases[] = {
      {{0x00, 0x00, 0x05, 0x00, 0x03, 0x09}, 3, 5, 0},
      {{0x20, 0x01, 0x00, 0x00, 0x06, 0x04}, 6, 4, 16 * 1 + 2},
      {{0x35, 0x00, 0xFF, 0x07, 0x01, 0x0C}, 1, 12, 3},
      {{0x05, 0x00, 0x02, 0x07, 0x00, 0x00}, 0, 2, 16 * (16 * 5 + 7)},
  };
  for (const auto& c : cases) {
    DSSAudioBlock block{};
    std::copy(c.Stored.begin(), c.Stored.end(), block.Bytes);
    // The getters expect swapped words, so this call has to come before them.
    block.SwapBytes();
    EXPECT_EQ(block.GetCompressionMode(), c.Mode);
    EXPECT_EQ(block.GetNumberOfFrames(), c.Frames);
    EXPECT_EQ(block.GetFramePointer(), c.FramePointer);
  }
}

// Two of the texts are special: "ds" has its terminator as the third character, and the last one
// starts with a zero byte, so a failure message shows no text for it.
TEST(DssSelfIdentifier, MapsTheThreeCharactersCaseSensitively) {
  const struct {
    const char* Text;
    DSSHeaderSelfIdentifier::Type Type;
  } cases[] = {{"dss", DSSHeaderSelfIdentifier::Dss}, {"enc", DSSHeaderSelfIdentifier::Enc},
               {"ds2", DSSHeaderSelfIdentifier::Ds2}, {"DSS", DSSHeaderSelfIdentifier::Invalid},
               {"Ds2", DSSHeaderSelfIdentifier::Invalid}, {"ds", DSSHeaderSelfIdentifier::Invalid},
               {"\0ss", DSSHeaderSelfIdentifier::Invalid}};
  for (const auto& c : cases) {
    EXPECT_EQ(DSSHeaderSelfIdentifier::GetType(c.Text), c.Type) << c.Text;
    EXPECT_EQ(DSSHeaderSelfIdentifier::IsValid(c.Text), c.Type != DSSHeaderSelfIdentifier::Invalid);
  }
}

TEST(DssCompressionModeScan, ReadsEachBlockOnceAndStopsAtTheEnd) {
  // None of the 2000 blocks is valid, which forces the scan to run to the end of the file.
  std::vector<Bytes> invalid(2000, B::AudioBlock(7));
  const Bytes bytes = B::Dss({H1(3), H2, H3}, invalid);
  auto file = MemoryFile::Create(bytes, L".dss");
  const ReadResult result = ReadFromMemory(file);
  ASSERT_EQ(result.Kind, Outcome::Headers);
  EXPECT_FALSE(result.Headers->CompressionMode);
  EXPECT_LE(file->GetBytesRead(), bytes.size());
  // Three header reads, one read per block and a last read that finds the end: 2004 in all. A
  // change in how blocks are buffered breaks this count even if the result stays right.
  EXPECT_EQ(file->GetReadCount(), 3u + 2000u + 1u);
}

// The argument decides where the scan starts, not the count of 1 in header #1. With 3 it starts at
// byte 1536, the valid block; with 4 it starts at 2048, the end of the file.
TEST(DssCompressionModeScan, StartsBehindTheGivenHeaderCount) {
  const Bytes bytes = B::Dss({H1(1), H2, H3}, {B::AudioBlock(5)});
  auto file = MemoryFile::Create(bytes, L".dss");
  DSSDictationFile reader(file);
  // Headers #2 and #3 are patterns that fail the checks; the block behind them is valid.
  auto fromThree = reader.ReadAudioCompressionMode(3);
  ASSERT_TRUE(fromThree);
  EXPECT_EQ(*fromThree, 5);
  EXPECT_FALSE(reader.ReadAudioCompressionMode(4));
}

TEST(DssCompressionModeScan, ReadFailureOfTheSystemThrows) {
  auto file = MemoryFile::Create(B::Dss({H1(3), H2, H3}, {B::AudioBlock(9), Valid4}), L".dss");
  // The first audio block ends exactly at 2048 and is still read. It is skipped for its mode 9,
  // and the read of the next block then fails. The error must surface and not be taken for the end
  // of the file.
  file->FailReadsFrom(1536 + 512, 23);
  const ReadResult result = ReadFromMemory(file);
  EXPECT_EQ(result.Kind, Outcome::OSError);
}

TEST(DssCompressionModeScan, LogsWhyABlockIsSkipped) {
  // The log records are shared between tests, so old ones must go before this read.
  kvxtest::ClearLogRecords();
  ReadFromMemory(B::Dss({H1(1)}, {B::AudioBlock(7), B::AudioBlock(2, 20), Valid4}), L".dss");
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "7 skipping block: invalid compression mode"));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "20 skipping block: invalid number of frames"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "CompressionMode=4"));
}

}  // namespace
