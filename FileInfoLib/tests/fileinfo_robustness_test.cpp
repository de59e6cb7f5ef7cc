// Inputs that broke the readers' promises once (found by fuzzing), and every generated variant
// of each kind run the way the fuzz targets run them: the readers end with a result or one of
// their own exceptions, read each byte once, and keep header #1 whenever they give another.
#include <gtest/gtest.h>

#include "FileInfoLib/DictationFileInfo.h"
#include "support/ReaderHarness.h"

namespace {

using namespace FileInfoTesting;
using B = DictationFileBuilder;
using Kind = DictationFileBuilder::Kind;

class UnchangedText final : public OemToAnsiConverter {
 public:
  std::string Convert(const std::string& oemText) const override { return oemText; }
};

struct FoundCase {
  const char* Name;
  Bytes File;
  const wchar_t* Extension;
  bool HasHeader1, HasHeader3;
  uint64_t MaxBytesRead;
};

std::ostream& operator<<(std::ostream& out, const FoundCase& c) { return out << c.Name; }

class FoundByFuzzing : public ::testing::TestWithParam<FoundCase> {};

TEST_P(FoundByFuzzing, KeepsTheReadersPromises) {
  const FoundCase& c = GetParam();
  auto file = MemoryFile::Create(c.File, c.Extension);
  const ReadResult result = ReadFromMemory(file, true);
  ASSERT_EQ(result.Kind, Outcome::Headers) << result.What;
  EXPECT_EQ(static_cast<bool>(result.Headers->Header1), c.HasHeader1);
  EXPECT_EQ(static_cast<bool>(result.Headers->Header3), c.HasHeader3);
  EXPECT_LE(file->GetBytesRead(), c.MaxBytesRead);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FoundByFuzzing,
    ::testing::Values(
        // A marker chunk without a comment chunk used to give header #3 without header #1.
        FoundCase{"marker chunk without comment chunk",
                  B::Wav({B::List("INFO", {B::Ikey(B::PatternBlock(3)), B::DataChunk(1200)})}),
                  L".wav", false, false, 2000},
        // A header count of 0 makes the scan take header #1 for the first audio block: the only
        // block that is read twice.
        FoundCase{"header count 0",
                  B::Dss({B::Header1(0, "enc", 3, 1)}, {B::AudioBlock(9), B::AudioBlock(1)}),
                  L".dss", true, false, 4 * 512}));

TEST(GeneratedVariants, EndWithAResultOrTheLibrarysOwnException) {
  for (Kind kind : {Kind::Dss, Kind::Wav, Kind::Mp3}) {
    const auto variants = B::Variants(kind);
    for (size_t i = 0; i < variants.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " variant " << i);
      for (bool withOlympusDSSHeaders : {false, true}) {
        auto file = MemoryFile::Create(variants[i], B::Extension(kind));
        const ReadResult result = ReadFromMemory(file, withOlympusDSSHeaders);
        EXPECT_NE(result.Kind, Outcome::OtherException) << result.What;
        EXPECT_NE(result.Kind, Outcome::OSError);
        EXPECT_LE(file->GetBytesRead(), variants[i].size() + 512);
        if (!result.Headers) continue;
        const auto& headers = *result.Headers;
        EXPECT_TRUE(headers.Header1 || (!headers.Header2 && !headers.Header3));
        const DictationFileInfo info(result.Headers, B::Extension(kind), UnchangedText());
        EXPECT_EQ(info.GetInfo().Size, 488u);
      }
    }
  }
}

TEST(GeneratedVariants, SampleFilesOfEveryKindGiveAllThreeHeaders) {
  for (Kind kind : {Kind::Dss, Kind::Ds2, Kind::Wav, Kind::Mp3}) {
    for (uint32_t seed : {0u, 1u, 999u}) {
      const ReadResult result = ReadFromMemory(B::SampleFile(kind, seed), B::Extension(kind));
      ASSERT_EQ(result.Kind, Outcome::Headers) << result.What;
      EXPECT_TRUE(result.Headers->Header1 && result.Headers->Header2 && result.Headers->Header3);
      EXPECT_EQ(static_cast<bool>(result.Headers->CompressionMode),
                kind == Kind::Dss || kind == Kind::Ds2);
    }
  }
}

}  // namespace
