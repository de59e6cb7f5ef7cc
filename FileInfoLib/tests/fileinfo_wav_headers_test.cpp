/*
 * Runs WAV files built in memory through the reader and checks which headers come back. Headers #1
 * and #2 arrive together in a comment chunk (ICMT), header #3 in a marker chunk (IKEY), and the
 * reader walks the RIFF chunks to find them. The rows of two tables share one test and fix the
 * rules of that walk: a chunk of the wrong size or type is passed over, a second comment or marker
 * chunk is an error, and a marker counts only if a comment chunk is found too. Separate tests
 * cover the number of reads, the log and the early end.
 */
#include <gtest/gtest.h>

#include "LogRecords.h"
#include "support/ReaderHarness.h"

namespace {

using namespace FileInfoTesting;
using B = DictationFileBuilder;
using Chunk = DictationFileBuilder::Chunk;

const HeaderBlock H1 = B::Header1(3, "dss", 3, 1);
const HeaderBlock H2 = B::PatternBlock(2);
const HeaderBlock H3 = B::PatternBlock(3);

Chunk Info(const std::vector<Chunk>& children) { return B::List("INFO", children); }

// Header #3 as the WAV form carries it: the first 256 bytes, the rest zero.
HeaderBlock HalfOf(const HeaderBlock& header) {
  HeaderBlock half{};
  std::copy(header.begin(), header.begin() + 256, half.begin());
  return half;
}

// One flag covers headers #1 and #2, since one chunk carries both. The two flags are looked at
// only when Expected is Outcome::Headers; in rows with another outcome they have no effect.
struct WavCase {
  const char* Name;
  Bytes File;
  Outcome Expected;
  bool HasHeaders12;
  bool HasHeader3;
};

// gtest prints a parameter with this operator when a row fails; without it the output would be a
// dump of the structure's bytes.
std::ostream& operator<<(std::ostream& out, const WavCase& c) { return out << c.Name; }

class WavHeadersTest : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavHeadersTest, FindsTheDictationChunks) {
  const WavCase& c = GetParam();
  const ReadResult result = ReadFromMemory(c.File, L".wav", true);
  ASSERT_EQ(result.Kind, c.Expected) << result.What;
  // Rows that expect an exception are done here, as there are no headers to look at.
  if (c.Expected != Outcome::Headers) return;
  const auto& headers = *result.Headers;
  // A WAV file gives no compression mode, whatever else is found.
  EXPECT_FALSE(headers.CompressionMode);
  EXPECT_EQ(static_cast<bool>(headers.Header1), c.HasHeaders12);
  EXPECT_EQ(static_cast<bool>(headers.Header2), c.HasHeaders12);
  if (c.HasHeaders12) {
    EXPECT_TRUE(SameBytes(headers.Header1, H1));
    EXPECT_TRUE(SameBytes(headers.Header2, H2));
  }
  EXPECT_EQ(static_cast<bool>(headers.Header3), c.HasHeader3);
  if (c.HasHeader3) {
    EXPECT_TRUE(SameBytes(headers.Header3, HalfOf(H3)));
  }
}

// An INFO list with the comment chunk and some bytes too few for another chunk header.
Chunk ListWithTrailingBytes(size_t count) {
  // A chunk header takes 8 bytes, an id and a size, so a count from 1 to 7 leaves a tail that
  // cannot start another chunk. The row that uses 5 puts a second list behind this one, and header
  // #3 must still be found there.
  Chunk list = Info({B::Icmt(H1, H2)});
  list.Content.resize(list.Content.size() + count, 0x41);
  return list;
}

// A file with all three headers, with room for other chunks on both sides of the list. Without
// arguments the INFO list stands alone.
Bytes Complete(std::vector<Chunk> before = {}, std::vector<Chunk> after = {}) {
  std::vector<Chunk> chunks = std::move(before);
  chunks.push_back(Info({B::Icmt(H1, H2), B::Ikey(H3)}));
  chunks.insert(chunks.end(), after.begin(), after.end());
  return B::Wav(chunks);
}

// In the truncated row 12 bytes are the RIFF header, 12 the LIST header with its type, 8 the ICMT
// header, and then 700 of the 1024 header bytes follow, so the file ends inside the chunk. The
// marker type is compared over its full 24 characters: a difference in the fifth and a name one
// character short are both passed over, and a right chunk that comes later is still taken.
INSTANTIATE_TEST_SUITE_P(
    Files, WavHeadersTest,
    ::testing::Values(
        WavCase{"comment and marker chunks", Complete(), Outcome::Headers, true, true},
        WavCase{"behind fmt and data chunks", Complete({B::FmtChunk(), B::DataChunk(3000)}),
                Outcome::Headers, true, true},
        WavCase{"marker chunk first",
                B::Wav({B::FmtChunk(), Info({B::Ikey(H3), B::RawChunk("INAM", {'a', 'b', 0}),
                                             B::Icmt(H1, H2)})}),
                Outcome::Headers, true, true},
        WavCase{"comment without marker", B::Wav({B::FmtChunk(), Info({B::Icmt(H1, H2)})}),
                Outcome::Headers, true, false},
        WavCase{"marker without comment is dropped", B::Wav({Info({B::Ikey(H3)})}),
                Outcome::Headers, false, false},
        WavCase{"the two in separate INFO lists",
                B::Wav({Info({B::Icmt(H1, H2)}), B::DataChunk(100), Info({B::Ikey(H3)})}),
                Outcome::Headers, true, true},
        WavCase{"no dictation chunks", B::Wav({B::FmtChunk(), B::DataChunk(512)}),
                Outcome::Headers, false, false},
        WavCase{"empty RIFF content", B::Wav({}), Outcome::Headers, false, false},
        WavCase{"dictation chunks outside an INFO list",
                B::Wav({B::Icmt(H1, H2), B::Ikey(H3)}), Outcome::Headers, true, true},
        WavCase{"LIST of another type skipped exactly",
                B::Wav({B::List("adtl", {B::Icmt(H1, H2), B::DataChunk(33)}),
                        Info({B::Icmt(H1, H2), B::Ikey(H3)})}),
                Outcome::Headers, true, true},
        WavCase{"comment chunk of another size ignored",
                B::Wav({Info({B::RawChunk("ICMT", B::ToBytes(H1)), B::Icmt(H1, H2), B::Ikey(H3)})}),
                Outcome::Headers, true, true},
        WavCase{"marker chunk of another size ignored",
                B::Wav({Info({B::Icmt(H1, H2), B::RawChunk("IKEY", Bytes(279, 'x'))})}),
                Outcome::Headers, true, false},
        WavCase{"marker type differing after its fourth character",
                B::Wav({Info({B::Icmt(H1, H2), B::Ikey(H3, "SpokXnInstructionMarkers")})}),
                Outcome::Headers, true, false},
        WavCase{"marker type with a terminator inside",
                B::Wav({Info({B::Icmt(H1, H2), B::Ikey(H3, "SpokenInstructionMarker")})}),
                Outcome::Headers, true, false},
        WavCase{"ignored marker chunk skipped to the next",
                B::Wav({Info({B::Ikey(H3, "OtherMarkersOfSomeKindXX"), B::Icmt(H1, H2),
                              B::Ikey(H3)})}),
                Outcome::Headers, true, true},
        WavCase{"two comment chunks", B::Wav({Info({B::Icmt(H1, H2), B::Icmt(H1, H2)})}),
                Outcome::InvalidWav, false, false},
        WavCase{"two comment chunks in two INFO lists",
                B::Wav({Info({B::Icmt(H1, H2)}), Info({B::Icmt(H1, H2)})}), Outcome::InvalidWav,
                false, false},
        WavCase{"two marker chunks", B::Wav({Info({B::Ikey(H3), B::Ikey(H3)})}),
                Outcome::InvalidWav, false, false},
        WavCase{"not a RIFF file", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
                Outcome::InvalidWav, false, false},
        WavCase{"RIFF of another form", B::Wav({B::FmtChunk()}, std::nullopt, "AVI "),
                Outcome::InvalidWav, false, false},
        WavCase{"shorter than the RIFF header", Bytes{'R', 'I', 'F', 'F', 4, 0},
                Outcome::NotEnoughData, false, false},
        WavCase{"ends inside the comment chunk", B::Truncated(Complete(), 12 + 12 + 8 + 700),
                Outcome::NotEnoughData, false, false},
        WavCase{"RIFF size beyond the file", B::Wav({B::FmtChunk()}, 1000), Outcome::NotEnoughData,
                false, false}));

// Malformed sizes: the walk never leaves the list that holds a chunk and never wraps a size.
INSTANTIATE_TEST_SUITE_P(
    MalformedSizes, WavHeadersTest,
    ::testing::Values(
        WavCase{"RIFF size below its type", B::Wav({}, 3), Outcome::InvalidWav, false, false},
        WavCase{"LIST size below its type",
                B::Wav({B::RawChunk("LIST", {'I', 'N', 'F', 'O'}, 2)}), Outcome::InvalidWav,
                false, false},
        WavCase{"INFO list with a type only", B::Wav({Info({}), Info({B::Icmt(H1, H2)})}),
                Outcome::Headers, true, false},
        WavCase{"chunk running past its list keeps what was found",
                B::Wav({Info({B::Icmt(H1, H2), B::RawChunk("IKEY", B::DataChunk(280).Content,
                                                          0x7FFFFFF0)}),
                        B::DataChunk(64)}),
                Outcome::Headers, true, false},
        WavCase{"comment chunk running past its list is not taken",
                B::Wav({B::List("INFO", {B::Icmt(H1, H2)}, 4 + 8 + 1000), B::DataChunk(64)}),
                Outcome::Headers, false, false},
        WavCase{"walk resumes at the list's end",
                B::Wav({B::List("INFO", {B::Icmt(H1, H2), B::RawChunk("ISFT", {1, 2, 3, 4}, 4000)}),
                        Info({B::Ikey(H3)})}),
                Outcome::Headers, true, true},
        WavCase{"chunk claiming the whole 32-bit range ends the walk",
                B::Wav({B::RawChunk("JUNK", {}, 0xFFFFFFFF), Info({B::Icmt(H1, H2)})}, 0xFFFFFFFF),
                Outcome::Headers, false, false},
        WavCase{"skip far past the end of the file",
                B::Wav({B::RawChunk("JUNK", {}, 0xFFFFFF00), Info({B::Icmt(H1, H2)})}, 0xFFFFFFFF),
                Outcome::NotEnoughData, false, false},
        WavCase{"trailing bytes too short for a chunk header",
                B::Wav({ListWithTrailingBytes(5), Info({B::Ikey(H3)})}), Outcome::Headers, true,
                true},
        WavCase{"LIST nested in an INFO list is skipped",
                B::Wav({Info({B::List("INFO", {B::Icmt(H1, H2)}), B::Icmt(H1, H2), B::Ikey(H3)})}),
                Outcome::Headers, true, true}));

// A LIST inside an INFO list is skipped by its size and not entered, so the depth of the nesting
// costs no extra reads.
TEST(WavHeaderWalk, DeeplyNestedListsEndQuickly) {
  Chunk inner = Info({B::Icmt(H1, H2)});
  // The list that holds the comment chunk ends up inside 500 others, so header #1 must not be
  // found.
  for (int i = 0; i < 500; ++i) inner = Info({inner});
  auto file = MemoryFile::Create(B::Wav({inner}), L".wav");
  const ReadResult result = ReadFromMemory(file);
  ASSERT_EQ(result.Kind, Outcome::Headers);
  EXPECT_FALSE(result.Headers->Header1);
  // Entering every level would take at least one read for each of the 501 lists.
  EXPECT_LT(file->GetReadCount(), 10u);
}

TEST(WavHeaderWalk, LogsTheChunksItIgnores) {
  kvxtest::ClearLogRecords();
  // One chunk for each message: a data chunk, a list of type adtl, a comment chunk of 10 bytes and
  // a marker chunk of 2. The result is dropped, as the log is what is checked.
  ReadFromMemory(B::Wav({B::DataChunk(4), B::List("adtl", {}),
                         Info({B::RawChunk("ICMT", Bytes(10)), B::RawChunk("IKEY", Bytes(2))})}),
                 L".wav");
  EXPECT_TRUE(kvxtest::LogContains("INFO", "ignoring chunk with other id"));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "ignoring LIST chunk with other type"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "invalid sized ICMT header found=10"));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "ignoring IKEY chunk with wrong size"));
}

TEST(WavHeaderWalk, StopsReadingOnceAllHeadersAreFound) {
  kvxtest::ClearLogRecords();
  auto file = MemoryFile::Create(Complete({}, {B::DataChunk(100000)}), L".wav");
  const ReadResult result = ReadFromMemory(file);
  ASSERT_EQ(result.Kind, Outcome::Headers);
  EXPECT_TRUE(result.Headers->Header3);
  // The headers take 2 * 512 + 256 = 1280 bytes, which leaves room for the chunk headers below
  // 2000. A reader that skipped the 100000 bytes by seeking would pass this as well, so the log
  // record is what shows that the walk ended early.
  EXPECT_LT(file->GetBytesRead(), 2000u);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "processing complete"));
}

}  // namespace
