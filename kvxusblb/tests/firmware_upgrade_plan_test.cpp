// What a firmware upgrade sends: which image kinds a device type accepts (type x kind x flags),
// the slices of combined and two-part images with their bounds, and the chunk plan (chunks,
// acknowledgements, progress).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/firmware/FirmwareChunkPlan.h"
#include "device/firmware/FirmwareMetadata.h"
#include "device/firmware/FirmwareSlicer.h"
#include "families/handmicrophones/Tessaline3Upgrade.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kvxusb::ByteRange;
using kvxusb::FirmwareChunkPlan;

// Stores the low byte first: 300 is 0x012C, so 0x2C goes to `offset` and 0x01 to the byte after
// it.
void PutLE(Bytes& image, size_t offset, uint16_t value) {
  image[offset] = static_cast<uint8_t>(value);
  image[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Bytes counting up, so every slice shows where it came from.
Bytes Counting(size_t size) {
  Bytes image(size);
  // The step 7 is odd, so the values repeat only after 256 bytes. Offset 300 gives 2101, which is
  // 53 as a byte.
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  return image;
}

// A combined image with parts at o1, o2, o3 and a third-part length len3.
Bytes Combined(size_t size, uint16_t o1, uint16_t o2, uint16_t o3, uint16_t len3) {
  Bytes image = Counting(size);
  // The words form a chain: each lies 211 bytes into its part and holds that part's length, so a
  // part's start is the sum of the lengths before it. For 300, 700 and 1200 the words are 300 at
  // 211, 400 at 511 and 500 at 911, followed by len3 at 1411.
  PutLE(image, 211, o1);
  PutLE(image, o1 + 211, static_cast<uint16_t>(o2 - o1));
  PutLE(image, o2 + 211, static_cast<uint16_t>(o3 - o2));
  PutLE(image, o3 + 211, len3);
  return image;
}

// An empty result means the image is refused for this type and these flags. A range is a start and
// a length, not a start and an end: {300, 900} covers bytes 300 to 1199.
std::optional<std::vector<ByteRange>> Slices(const Bytes& image, uint32_t kind, uint32_t type,
                                             uint32_t flags) {
  return kvxusb::FirmwareSlices(image.data(), image.size(), kind, type, flags);
}

using Ranges = std::vector<ByteRange>;

// ---- Which kind starts -------------------------------------------------------------------

TEST(FirmwareUpgradeStart, TypeKindAndFlagsAsOneTable) {
  struct Case {
    uint32_t type, kind, flags;
    bool started;
  };
  // The value 2 in the flags blocks the own kind for types 5 and 6, while for types 9 and 10 it is
  // the value 1. The other value changes nothing there, as {5, 5, 1} and {9, 9, 2} show.
  // Acceptance is also one-way: type 5 takes kind 6, but type 6 does not take kind 5.
  const Case cases[] = {
      // Own kind, unless the flag that selects a part is set.
      {5, 5, 0, true},   {5, 5, 2, false}, {5, 5, 1, true},
      {6, 6, 0, true},   {6, 6, 2, false}, {6, 6, 1, true},
      {8, 8, 0, true},   {8, 8, 3, true},
      {9, 9, 0, true},   {9, 9, 1, false}, {9, 9, 2, true},
      {10, 10, 0, true}, {10, 10, 1, false},
      {13, 13, 3, true}, {32, 32, 0, true},
      // A premium image on the plain third generation.
      {5, 6, 0, true},   {5, 6, 2, false}, {6, 5, 0, false},
      // Combined images on the wireless line only.
      {9, 11, 0, true},  {9, 11, 1, true},  {10, 11, 0, true}, {10, 11, 1, true},
      {8, 11, 0, false}, {5, 11, 0, false},
      // Two-part images on the third generation only.
      {5, 12, 0, true},  {5, 12, 2, true},  {6, 12, 2, true},
      {8, 12, 0, false}, {9, 12, 0, false},
      // Everything else.
      {8, 9, 0, false},  {9, 8, 0, false}, {5, 4, 0, false}, {6, 1, 0, false}, {8, 32, 0, false},
  };
  for (const auto& c : cases) {
    // The call takes the kind before the type, the reverse of the order in the table rows.
    // Swapping them would still compile, as both are uint32_t.
    const auto kind = kvxusb::UpgradeStartKind(c.kind, c.type, c.flags);
    EXPECT_EQ(kind.has_value(), c.started) << "type " << c.type << " kind " << c.kind
                                           << " flags " << c.flags;
    if (kind) {
      // An accepted kind comes back unchanged, so kind 6 on type 5 stays 6 and is not turned into
      // the device's own kind.
      EXPECT_EQ(*kind, c.kind);
    }
  }
}

TEST(FirmwareUpgradeStart, SelectionGives38ForAMismatchAndTheSlicedBytesOtherwise) {
  // An 84-byte "TL3" image of version 1.90 (kind 6).
  Bytes tl3 = Counting(84);
  // The tag and the version bytes overwrite the counting pattern. They must be in place before the
  // selection, which is given no kind and has to find it from the image.
  std::memcpy(&tl3[68], "TL3", 3);
  tl3[80] = 1;
  tl3[82] = 0;
  tl3[83] = 90;
  // The third argument is the device type. The same bytes are accepted for 6 and refused for 8, so
  // the refusal comes from the pairing and not from a damaged image.
  auto premium = kvxusb::SelectUpgradeBytes(tl3.data(), tl3.size(), 6, 0);
  EXPECT_EQ(premium.status, ERR_NONE);
  EXPECT_EQ(premium.bytes, tl3);
  EXPECT_EQ(kvxusb::SelectUpgradeBytes(tl3.data(), tl3.size(), 6, 2).status, ERR_IMAGE_MISMATCH);
  const auto touch = kvxusb::SelectUpgradeBytes(tl3.data(), tl3.size(), 8, 0);
  EXPECT_EQ(touch.status, ERR_IMAGE_MISMATCH);
  // A refused selection carries no bytes, so nothing of the image can be sent by mistake when the
  // status is overlooked.
  EXPECT_TRUE(touch.bytes.empty());
  // Ten bytes end well before the tag position at 68, so such an image is a mismatch whatever its
  // contents.
  const Bytes untagged = Counting(10);
  EXPECT_EQ(kvxusb::SelectUpgradeBytes(untagged.data(), untagged.size(), 6, 0).status,
            ERR_IMAGE_MISMATCH);
}

// ---- Slices -------------------------------------------------------------------------------

TEST(FirmwareSlicer, CombinedImagePartsByTypeAndBridgeFlag) {
  const Bytes image = Combined(2000, 300, 700, 1200, 500);
  struct Case {
    uint32_t type, flags;
    Ranges ranges;
  };
  // Without the bridge flag, type 10 runs to the end of the image, 2000 - 1200 = 800 bytes, and
  // ignores the stored length of 500. With the flag that length counts, and the slice consists of
  // two separate ranges.
  const Case cases[] = {
      {9, 0, {{300, 900}}},              // o1 .. o3-1
      {10, 0, {{1200, 800}}},            // o3 .. end
      {9, 1, {{0, 700}}},                // 0 .. o2-1
      {10, 1, {{0, 300}, {1200, 500}}},  // 0 .. o1-1, then o3 .. o3+len3-1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Slices(image, 11, c.type, c.flags), c.ranges) << c.type << "/" << c.flags;
  }
  EXPECT_FALSE(Slices(image, 11, 8, 0));  // no part for another type
  // The joined slice has 300 + 500 = 800 bytes, as many as the plain slice for type 10, so the
  // size alone would not tell them apart. The bytes on both sides of the seam do: 299 is the last
  // of the first range and 300 comes from image offset 1200.
  const auto bytes = kvxusb::SliceFirmwareImage(image.data(), image.size(), 11, 10, 1);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 800u);
  EXPECT_EQ((*bytes)[0], image[0]);
  EXPECT_EQ((*bytes)[299], image[299]);
  EXPECT_EQ((*bytes)[300], image[1200]);
  EXPECT_EQ((*bytes)[799], image[1699]);
}

TEST(FirmwareSlicer, CombinedImageBounds) {
  struct Case {
    const char* name;
    Bytes image;
    uint32_t type, flags;
    bool fits;
  };
  // The word at 211 takes up bytes 211 and 212, so an image needs at least 213 bytes before its
  // first length can be read.
  Bytes tableOnly = Counting(212);  // the first length word is cut off
  Bytes o1Past = Counting(400);
  PutLE(o1Past, 211, 0xFFFF);
  // o1 = 300 and a zero length there: o2 = o3 = o1, len3 = 0.
  Bytes zeroLength = Counting(1700);
  // With a zero length at 511, o2 stays at 300. The next word is then looked up at 300 + 211 = 511
  // again, so o3 and len3 come from the same zero.
  PutLE(zeroLength, 211, 300);
  PutLE(zeroLength, 511, 0);
  Bytes zeroTable = Counting(1700);  // o1 = o2 = o3 = 0
  // With o1 = 0 the following words are also looked up at 211, so one zero word puts all three
  // parts at offset 0.
  PutLE(zeroTable, 211, 0);
  // The end of a range may equal the image size but not pass it: 1200 + 500 fits in 1700 bytes and
  // not in 1699. An empty range makes the whole request fail, even beside a range that has bytes,
  // as in the zero table for type 10 with the flag.
  const Case cases[] = {
      {"third part ends at the end", Combined(1700, 300, 700, 1200, 500), 10, 1, true},
      {"third part one byte past the end", Combined(1699, 300, 700, 1200, 500), 10, 1, false},
      {"third length word cut off", Combined(1200 + 212, 300, 700, 1200, 0), 9, 0, false},
      {"empty third part", Combined(1700, 300, 700, 1200, 0), 10, 1, false},
      {"nothing after o3", Combined(1200 + 213, 300, 700, 1200, 0), 10, 0, true},
      {"o2 = o3 = o1: nothing between o1 and o3", zeroLength, 9, 0, false},
      {"o2 = o1: the bridge part before o2 still fits", zeroLength, 9, 1, true},
      {"zero table: nothing before o1", zeroTable, 10, 1, false},
      {"zero table: the whole image after o3", zeroTable, 10, 0, true},
      {"table cut off", tableOnly, 9, 0, false},
      {"o1 past the end", o1Past, 9, 1, false},
  };
  // Only acceptance is compared here. The exact ranges are checked in the test of the parts above.
  for (const auto& c : cases) {
    EXPECT_EQ(Slices(c.image, 11, c.type, c.flags).has_value(), c.fits) << c.name;
  }
}

TEST(FirmwareSlicer, TwoPartImageSplitsAtTheStoredOffset) {
  Bytes image = Counting(500);
  // The word at 211 is the split point: flag value 2 selects the bytes before it, and without it
  // the rest is taken, here 500 - 300 = 200 bytes. Types 5 and 6 follow the same rule.
  PutLE(image, 211, 300);
  EXPECT_EQ(Slices(image, 12, 5, 2), (Ranges{{0, 300}}));
  EXPECT_EQ(Slices(image, 12, 6, 0), (Ranges{{300, 200}}));
  struct Case {
    uint16_t s;
    uint32_t flags;
    bool fits;
  };
  // The split may lie on either edge as long as the selected side is not empty. At 500 the first
  // part is the whole image and the second has nothing; at 0 it is the other way round. A split of
  // 501 is past the end for either part.
  const Case cases[] = {{500, 2, true},  {500, 0, false}, {501, 2, false}, {0, 2, false},
                        {0, 0, true},    {499, 0, true},  {0xFFFF, 0, false}};
  for (const auto& c : cases) {
    // Only the split word changes between cases, so one image serves them all.
    PutLE(image, 211, c.s);
    EXPECT_EQ(Slices(image, 12, 5, c.flags).has_value(), c.fits) << c.s << "/" << c.flags;
  }
  const Bytes cut = Counting(212);
  EXPECT_FALSE(Slices(cut, 12, 5, 0));
}

TEST(FirmwareSlicer, OtherKindsSendTheWholeImage) {
  const Bytes image = Counting(84);
  // The flags do not narrow such a slice: even with both flag values set, all 84 bytes are taken.
  EXPECT_EQ(Slices(image, 6, 6, 3), (Ranges{{0, 84}}));
  EXPECT_FALSE(Slices(Bytes{}, 6, 6, 0));
  // The size is given as 84 so that the null pointer alone has to cause the refusal.
  EXPECT_FALSE(kvxusb::FirmwareSlices(nullptr, 84, 6, 6, 0));
}

// ---- Chunk plan ---------------------------------------------------------------------------

struct PlanTrace {
  size_t chunks = 0;
  std::vector<uint32_t> progress;
  std::vector<size_t> acknowledged;  // chunks after which the plan waits
  std::vector<Bytes> commands;
};

// Walks the plan in index order and notes what each step asks for. Steps without progress add
// nothing to `progress`, so its length is the number of reports and not of chunks.
PlanTrace Trace(size_t size) {
  const FirmwareChunkPlan plan(Counting(size));
  PlanTrace trace;
  trace.chunks = plan.ChunkCount();
  for (size_t i = 0; i < plan.ChunkCount(); ++i) {
    const auto step = plan.StepAt(i);
    if (step.progress) trace.progress.push_back(*step.progress);
    // The index counts from zero, so an entry of 31 means the plan waits after the 32nd chunk.
    if (step.waitForAcknowledgement) trace.acknowledged.push_back(i);
    trace.commands.push_back(Bytes(step.command.AllBytes().begin(), step.command.AllBytes().end()));
  }
  return trace;
}

TEST(FirmwareChunkPlan, SeventeenBytesGoInThreeChunksWithProgress0And1) {
  const PlanTrace trace = Trace(17);
  const Bytes image = Counting(17);
  EXPECT_EQ(trace.chunks, 3u);
  EXPECT_EQ(trace.progress, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(trace.acknowledged.empty());
  // The second command starts at image byte 8: eight image bytes go into each full chunk, after
  // the leading 0x09.
  EXPECT_EQ(trace.commands[1], (Bytes{0x09, image[8], image[9], image[10], image[11], image[12],
                                      image[13], image[14], image[15]}));
  // The last byte, zero-padded.
  EXPECT_EQ(trace.commands[2], (Bytes{0x09, image[16], 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FirmwareChunkPlan, ChunksProgressAndAcknowledgementsBySize) {
  struct Case {
    size_t size;
    size_t chunks;
    std::vector<size_t> acknowledged;
    size_t progressReports;
  };
  // Only full chunks count for progress and acknowledgements. 84 bytes are ten full chunks and one
  // of four bytes, giving 11 chunks but 10 reports. An acknowledgement is due after each 32nd full
  // chunk, so 64 chunks wait after indexes 31 and 63.
  const Case cases[] = {
      {0, 0, {}, 0},
      {5, 1, {}, 0},  // only a partial chunk: no progress, no acknowledgement
      {8, 1, {}, 1},
      {84, 11, {}, 10},
      {32 * 8, 32, {31}, 32},
      {32 * 8 + 3, 33, {31}, 32},  // the partial 33rd chunk is not acknowledged
      {64 * 8, 64, {31, 63}, 64},
  };
  for (const auto& c : cases) {
    const PlanTrace trace = Trace(c.size);
    EXPECT_EQ(trace.chunks, c.chunks) << c.size;
    EXPECT_EQ(trace.progress.size(), c.progressReports) << c.size;
    EXPECT_EQ(trace.acknowledged, c.acknowledged) << c.size;
  }
}

TEST(FirmwareChunkPlan, ProgressClimbsByOneAndNeverPasses99) {
  // The sizes lie on both sides of 100 full chunks: below it each full chunk can report its own
  // number, above it some must stay silent for the value to end at 99.
  for (size_t size : {8u * 3, 8u * 100, 8u * 101, 8u * 250, 8u * 1000 + 5}) {
    const PlanTrace trace = Trace(size);
    ASSERT_FALSE(trace.progress.empty()) << size;
    // Each value must equal its position in the list, which rules out gaps, repeats and a start
    // other than 0.
    for (size_t i = 0; i < trace.progress.size(); ++i) EXPECT_EQ(trace.progress[i], i) << size;
    EXPECT_LE(trace.progress.back(), 99u) << size;
  }
  // With at least 100 full chunks every value 0..99 is reported once.
  EXPECT_EQ(Trace(8 * 1000).progress.size(), 100u);
}

}  // namespace
