// Firmware image metadata: each rule's tag, kind and version fields, the order the rules are
// tried in, and images whose fields would lie past their end (no rule matches, 22).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/firmware/FirmwareMetadata.h"

namespace {

using Image = std::vector<uint8_t>;

Image Blank(size_t size) { return Image(size, 0xAA); }

void Put(Image& image, size_t offset, const char* text) {
  std::memcpy(&image[offset], text, std::strlen(text));
}
void PutLE(Image& image, size_t offset, uint16_t value) {
  image[offset] = static_cast<uint8_t>(value);
  image[offset + 1] = static_cast<uint8_t>(value >> 8);
}
void PutBE(Image& image, size_t offset, uint16_t value) {
  image[offset] = static_cast<uint8_t>(value >> 8);
  image[offset + 1] = static_cast<uint8_t>(value);
}

// A tagged image (tag at 192) with major at 204 and minor at 206.
Image Tagged(const char* tag, size_t size, uint8_t major, uint16_t minor) {
  Image image = Blank(size);
  Put(image, 192, tag);
  image[204] = major;
  PutBE(image, 206, minor);
  return image;
}

struct Outcome {
  HidManagerError status;
  FirmwareMetadataRecord record;
};

Outcome Read(const Image& image) {
  Outcome outcome;
  std::memset(&outcome.record, 0xCD, sizeof(outcome.record));
  outcome.status = FirmwareMetadata::GetFirmwareMetadata(image.data(), image.size(), &outcome.record);
  return outcome;
}

bool IsZero(const FirmwareMetadataRecord& record) {
  const FirmwareMetadataRecord zero = {};
  return std::memcmp(&record, &zero, sizeof(record)) == 0;
}

TEST(FirmwareMetadata, EachTagGivesItsKindAndVersion) {
  struct Case {
    const char* name;
    Image image;
    uint32_t kind;
    uint16_t major, minor;
  };
  Image wirelessBase = Blank(192586);
  Put(wirelessBase, 0, "TLAB");
  wirelessBase[192582] = 2;
  PutBE(wirelessBase, 192584, 0x0304);
  Image tl3 = Blank(84);
  Put(tl3, 68, "TL3");
  tl3[80] = 3;
  PutBE(tl3, 82, 0x0050);
  Image duo = Blank(16);
  Put(duo, 0, "TLDUOUSB");
  duo[14] = 4;
  duo[15] = 9;
  const Case cases[] = {
      {"TLAB", wirelessBase, 4, 2, 0x0304},
      {"TL3", tl3, 6, 3, 0x50},
      {"TLP", Tagged("TLP", 208, 3, 0x49), 8, 3, 0x49},
      {"DVP", Tagged("DVP", 208, 1, 2), 32, 1, 2},
      {"TLAP", Tagged("TLAP", 208, 4, 0x49), 9, 4, 0x49},
      {"RV", Tagged("RV", 208, 5, 6), 10, 5, 6},
      {"TLDUOUSB", duo, 16, 4, 9},
  };
  for (const auto& c : cases) {
    const Outcome o = Read(c.image);
    EXPECT_EQ(o.status, ERR_NONE) << c.name;
    EXPECT_EQ(o.record.dwImageKind, c.kind) << c.name;
    EXPECT_EQ(o.record.wFirmwareMajor, c.major) << c.name;
    EXPECT_EQ(o.record.wFirmwareMinor, c.minor) << c.name;
  }
}

TEST(FirmwareMetadata, Tl3KindSplitsAtVersion346) {
  struct Case {
    uint8_t major;
    uint16_t minor;
    uint32_t kind;
  };
  // Only the minor's low byte counts: 0x0159 = 345, 0x015A = 346.
  const Case cases[] = {{1, 0x0059, 5}, {1, 0x005A, 6}, {0, 0xFF, 5}, {2, 0, 6}, {1, 0x1059, 5}};
  for (const auto& c : cases) {
    Image image = Blank(84);
    Put(image, 68, "TL3");
    image[80] = c.major;
    PutBE(image, 82, c.minor);
    const Outcome o = Read(image);
    EXPECT_EQ(o.status, ERR_NONE);
    EXPECT_EQ(o.record.dwImageKind, c.kind) << int(c.major) << "." << c.minor;
  }
}

TEST(FirmwareMetadata, RecorderVersionDigitsReadAsDecimal) {
  struct Case {
    uint8_t major, minor;
    uint16_t readMajor, readMinor;
  };
  const Case cases[] = {{0x03, 0x21, 3, 21}, {0x12, 0x00, 12, 0}, {0x99, 0x09, 99, 9},
                        {0x1A, 0xA3, 1, 0}, {0x0B, 0x40, 0, 40}};
  Image image(1831486, 0);
  image[1831484] = 0xFF;
  PutBE(image, 1831478, 0xBEEF);
  for (const auto& c : cases) {
    image[1831476] = c.major;
    image[1831477] = c.minor;
    const Outcome o = Read(image);
    EXPECT_EQ(o.status, ERR_NONE);
    EXPECT_EQ(o.record.dwImageKind, 1u);
    EXPECT_EQ(o.record.wFirmwareMajor, c.readMajor) << int(c.major);
    EXPECT_EQ(o.record.wFirmwareMinor, c.readMinor) << int(c.minor);
    EXPECT_EQ(o.record.wRecorderTrailer, 0xBEEF);
  }
  Image marked = image;
  marked[1831483] = 1;  // the marker is not there
  EXPECT_EQ(Read(marked).status, ERR_INVALID_PARAMETER);
  image.pop_back();  // one byte short of the recorder size
  EXPECT_EQ(Read(image).status, ERR_INVALID_PARAMETER);
}

TEST(FirmwareMetadata, CombinedImageReadsItsPartsThroughTheLengthTable) {
  // p = 300: the second part's header starts at 300; q = 100 + 300; n = 20.
  Image image = Tagged("TLD", 700, 4, 0x10);
  PutLE(image, 211, 300);
  PutLE(image, 300 + 211, 100);
  PutLE(image, 400 + 211, 20);
  image[300 + 204] = 2;
  PutBE(image, 300 + 206, 0x0203);
  image[400 + 204 + 20] = 6;
  PutBE(image, 400 + 206 + 20, 0x0607);
  Outcome o = Read(image);
  ASSERT_EQ(o.status, ERR_NONE);
  EXPECT_EQ(o.record.dwImageKind, 11u);
  EXPECT_EQ(o.record.wSecondPartMajor, 2);
  EXPECT_EQ(o.record.wSecondPartMinor, 0x0203);
  EXPECT_EQ(o.record.wThirdPartMajor, 6);
  EXPECT_EQ(o.record.wThirdPartMinor, 0x0607);

  // The third part's minor word would end one byte past the image.
  image.resize(400 + 206 + 20 + 1);
  o = Read(image);
  EXPECT_EQ(o.status, ERR_INVALID_PARAMETER);
  EXPECT_TRUE(IsZero(o.record));
}

TEST(FirmwareMetadata, TwoPartImageReadsTheFurtherPart) {
  Image image = Tagged("TLN", 400, 3, 0x60);
  PutLE(image, 211, 250);
  image[250 + 80] = 7;
  PutBE(image, 250 + 82, 0x0809);
  const Outcome o = Read(image);
  ASSERT_EQ(o.status, ERR_NONE);
  EXPECT_EQ(o.record.dwImageKind, 12u);
  EXPECT_EQ(o.record.wFurtherPartMajor, 7);
  EXPECT_EQ(o.record.wFurtherPartMinor, 0x0809);
}

TEST(FirmwareMetadata, MultimediaImageReadsItsFurtherValues) {
  Image image = Blank(200);
  Put(image, 0, "TLMM");
  image[10] = 2;
  image[9] = 5;
  image[19] = 26;  // r = 26 + 74 = 100
  image[20] = 0;
  image[21] = 0;
  image[100] = 0x31;
  image[99] = 0x30;
  Outcome o = Read(image);
  ASSERT_EQ(o.status, ERR_NONE);
  EXPECT_EQ(o.record.dwImageKind, 13u);
  EXPECT_EQ(o.record.wFirmwareMajor, 2);
  EXPECT_EQ(o.record.wFirmwareMinor, 5);
  EXPECT_EQ(o.record.wFurtherValue1, 0x31);
  EXPECT_EQ(o.record.wFurtherValue2, 0x30);
  image[21] = 0xFF;  // r far past the end
  EXPECT_EQ(Read(image).status, ERR_INVALID_PARAMETER);
}

TEST(FirmwareMetadata, ImagesThatNoRuleFitsGive22AndAZeroRecord) {
  struct Case {
    const char* name;
    Image image;
  };
  Image tlab4 = {'T', 'L', 'A', 'B'};
  Image tlabShort = Blank(192585);  // the minor word would end past the image
  Put(tlabShort, 0, "TLAB");
  Image tl3Short = Blank(83);
  Put(tl3Short, 68, "TL3");
  Image tlnPast = Tagged("TLN", 300, 3, 0x60);
  PutLE(tlnPast, 211, 0xFFFF);
  Image tlp207 = Tagged("TLP", 208, 1, 1);
  tlp207.pop_back();
  Image duoShort = Blank(15);
  Put(duoShort, 0, "TLDUOUSB");
  const Case cases[] = {
      {"TLAB of 4 bytes", tlab4},
      {"TLAB without its version", tlabShort},
      {"TL3 without its minor", tl3Short},
      {"TLP of 207 bytes", tlp207},
      {"TLN part past the end", tlnPast},
      {"TLDUOUSB of 15 bytes", duoShort},
      {"10 untagged bytes", Blank(10)},
      {"4 bytes", Blank(4)},
      {"empty", Image{}},
  };
  for (const auto& c : cases) {
    const Outcome o = Read(c.image);
    EXPECT_EQ(o.status, ERR_INVALID_PARAMETER) << c.name;
    EXPECT_TRUE(IsZero(o.record)) << c.name;
  }
  FirmwareMetadataRecord record;
  EXPECT_EQ(FirmwareMetadata::GetFirmwareMetadata(nullptr, 100, &record), ERR_INVALID_PARAMETER);
  EXPECT_EQ(FirmwareMetadata::GetFirmwareMetadata(tlab4.data(), 4, nullptr), ERR_INVALID_PARAMETER);
}

TEST(FirmwareMetadata, AFailingRuleLetsTheLaterRulesTry) {
  // "TLAB" without room for its version, but "TL3" at 68: the second rule gives the answer.
  Image image = Blank(84);
  Put(image, 0, "TLAB");
  Put(image, 68, "TL3");
  image[80] = 3;
  const Outcome o = Read(image);
  EXPECT_EQ(o.status, ERR_NONE);
  EXPECT_EQ(o.record.dwImageKind, 6u);
}

}  // namespace
