/*
 * Builds headers in memory, turns them into a DictationFileInfo and reads the resulting 488-byte
 * record at literal offsets, so a moved or resized field shows at once. MakeHeaders sets up the
 * input and RecordBytes reads the result. The two pairs of header functions stand for two layouts
 * that fill the record in different ways: by raw copies and texts from header #2, or by names and
 * values placed into the texts. Except for one test on the system code pages, the record tests
 * pass a converter with fixed ones, so the expected letters do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "FileInfoLib/DictationFileInfo.h"
#include "FileInfoLib/WindowsOemToAnsiConverter.h"
#include "FileInfoLib/testing/DictationFileBuilder.h"

namespace {

using namespace FileInfoTesting;
using B = DictationFileBuilder;

// Code pages fixed for the tests, whatever the machine's locale: US OEM and Western ANSI.
const WindowsOemToAnsiConverter Cp437To1252(437, 1252);

// What a test gives the record; an empty optional becomes a null pointer in DSSHeaders. Tests fill
// it by position, so the order of the members must stay.
struct Parts {
  std::optional<HeaderBlock> Header1, Header2, Header3;
  std::optional<uint16_t> Mode;
};

std::shared_ptr<DSSHeaders> MakeHeaders(const Parts& parts) {
  auto headers = std::make_shared<DSSHeaders>();
  if (parts.Header1) {
    headers->Header1 = std::make_shared<DSSHeader1>();
    std::memcpy(headers->Header1->Bytes, parts.Header1->data(), 512);
  }
  if (parts.Header2) {
    headers->Header2 = std::make_shared<DSSHeader2>();
    std::memcpy(headers->Header2->Bytes, parts.Header2->data(), 512);
  }
  if (parts.Header3) {
    headers->Header3 = std::make_shared<DSSHeader3>();
    std::memcpy(headers->Header3->Bytes, parts.Header3->data(), 512);
  }
  if (parts.Mode) headers->CompressionMode = std::make_shared<uint16_t>(*parts.Mode);
  return headers;
}

// The record as bytes, read at the offsets of its fixed layout.
struct RecordBytes {
  explicit RecordBytes(const DictationFileInfo& info) {
    // A copy, so a test may pass a temporary DictationFileInfo and still read the bytes after it
    // is gone.
    std::memcpy(Bytes, &info.GetInfo(), sizeof(Bytes));
  }
  // Lowest byte first. The top byte is widened to unsigned before the shift, since a value from
  // 0x80 up moved by 24 bits does not fit a signed int.
  uint32_t U32(size_t offset) const {
    return Bytes[offset] | (Bytes[offset + 1] << 8) | (Bytes[offset + 2] << 16) |
           (static_cast<uint32_t>(Bytes[offset + 3]) << 24);
  }
  uint16_t U16(size_t offset) const {
    return static_cast<uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
  }
  // strnlen stops at the field's end, as a text that fills its field has no zero byte: a 16-letter
  // author comes back whole. Bytes behind a terminator are not seen here; ZeroFrom checks those.
  std::string Text(size_t offset, size_t length) const {
    const char* text = reinterpret_cast<const char*>(Bytes + offset);
    return std::string(text, strnlen(text, length));
  }
  bool ZeroFrom(size_t begin, size_t end) const {
    for (size_t i = begin; i < end; ++i) {
      if (Bytes[i] != 0) return false;
    }
    return true;
  }
  uint8_t Bytes[488];
};

// The third argument of B::Header1 arrives at header offset 8 and record offset 4. With 3 there,
// header #2 is copied field by field; with 2, as in OlympusHeader1, it is read as names and
// values.
HeaderBlock OwnHeader1(const char* id = "dss") {
  HeaderBlock h = B::Header1(3, id, 3, 1);
  B::PutText(h, 12, "Dr. M\x81ller", 16);  // OEM u-umlaut
  B::PutU16(h, 32, 0xFFFE);
  B::PutU16(h, 36, 0x0010);
  return h;
}

HeaderBlock OwnHeader2() {
  HeaderBlock h = B::PatternBlock(2);
  // Two different bytes, so a swapped order would read as 0x0201. The eleven texts fill offsets 34
  // to 363, right up to the raw copy that starts at 364.
  B::PutU16(h, 16, 0x0102);
  for (size_t k = 0; k < 11; ++k) B::PutText(h, 34 + 30 * k, "text " + std::to_string(k + 1), 30);
  return h;
}

struct RawCopy {
  size_t RecordOffset;
  size_t Length;
  int Header;  // 1 or 2
  size_t HeaderOffset;
};

// Every byte the record copies unchanged from the headers.
const RawCopy RawCopies[] = {
    {4, 4, 1, 8},    {24, 4, 1, 28},  {30, 6, 1, 38},   {36, 6, 1, 44},   {42, 6, 1, 50},
    {48, 6, 1, 56},  {54, 6, 1, 62},  {60, 1, 1, 69},   {62, 2, 2, 0},    {64, 2, 2, 2},
    {66, 8, 2, 4},   {74, 4, 2, 12},  {80, 4, 2, 18},   {84, 6, 2, 22},   {90, 6, 2, 28},
    {426, 30, 2, 364}, {456, 30, 2, 394},
};

TEST(DictationFileInfo, OwnFormFillsEveryFieldAtItsOffset) {
  const HeaderBlock h1 = OwnHeader1(), h2 = OwnHeader2(), h3 = B::PatternBlock(3);
  DictationFileInfo info(MakeHeaders({h1, h2, h3, 5}), L".dss", Cp437To1252);
  const RecordBytes r(info);

  EXPECT_EQ(sizeof(DictationFileInfoRecord), 488u);
  EXPECT_EQ(r.U32(0), 488u);
  for (const auto& copy : RawCopies) {
    const HeaderBlock& source = copy.Header == 1 ? h1 : h2;
    EXPECT_EQ(std::memcmp(r.Bytes + copy.RecordOffset, source.data() + copy.HeaderOffset,
                          copy.Length),
              0)
        << "record offset " << copy.RecordOffset;
  }
  EXPECT_EQ(r.U32(4), 3u);
  EXPECT_EQ(r.Text(8, 16), "Dr. M\xFCller");
  EXPECT_EQ(r.Bytes[28], 1);
  EXPECT_EQ(r.Bytes[29], 1);
  EXPECT_EQ(r.Bytes[61], 0);
  EXPECT_EQ(r.U16(78), 5) << "the audio's compression mode replaces header #2's";
  for (size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(r.Text(96 + 30 * k, 30), "text " + std::to_string(k + 1));
    // "text 1" to "text 9" have six characters, the last two seven; everything after that in the
    // 30 bytes must be zero.
    EXPECT_TRUE(r.ZeroFrom(96 + 30 * k + 6 + (k >= 9 ? 1 : 0), 96 + 30 * (k + 1))) << k;
  }
  // The last field ends at 456 + 30 = 486, so these two bytes are padding and must not carry stray
  // memory.
  EXPECT_TRUE(r.ZeroFrom(486, 488));
  EXPECT_EQ(std::memcmp(info.GetHeader3Block(), h3.data(), 256), 0);
  EXPECT_EQ(info.GetEncryptedFlag(), 0);
}

TEST(DictationFileInfo, WithoutCompressionModeKeepsHeader2Value) {
  DictationFileInfo info(MakeHeaders({OwnHeader1(), OwnHeader2(), std::nullopt, std::nullopt}),
                         L".dss", Cp437To1252);
  EXPECT_EQ(RecordBytes(info).U16(78), 0x0102);
  const uint8_t zero[256] = {};
  EXPECT_EQ(std::memcmp(info.GetHeader3Block(), zero, 256), 0);
}

struct PresenceCase {
  const char* Name;
  Parts Given;
  bool Header1Fields, Header2Fields, Header3Block;
  uint16_t Offset78;
  uint8_t Flag;
};

TEST(DictationFileInfo, FillsOnlyWhatTheHeadersGive) {
  const HeaderBlock h1 = OwnHeader1(), h2 = OwnHeader2(), h3 = B::PatternBlock(3);
  // Headers #2 and #3 are ignored without header #1 or with an unknown format, yet the compression
  // mode is stored in any case: without header #1 it is still 2. Among these identifiers "enc"
  // alone sets the flag.
  const PresenceCase cases[] = {
      {"nothing", {}, false, false, false, 0, 0},
      {"header #1 only", {h1, std::nullopt, std::nullopt, std::nullopt}, true, false, false, 0, 0},
      {"header #1 and mode", {h1, std::nullopt, std::nullopt, 3}, true, false, false, 3, 0},
      {"headers #1 and #3", {h1, std::nullopt, h3, std::nullopt}, true, false, true, 0, 0},
      {"enc file", {OwnHeader1("enc"), h2, h3, 1}, true, true, true, 1, 1},
      {"ds2 file", {OwnHeader1("ds2"), h2, h3, 1}, true, true, true, 1, 0},
      {"headers #2 and #3 without header #1", {std::nullopt, h2, h3, 2}, false, false, false, 2, 0},
      {"unknown format", {B::Header1(3, "dss", 9, 1), h2, h3, 4}, true, false, false, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DictationFileInfo info(MakeHeaders(c.Given), L".dss", Cp437To1252);
    const RecordBytes r(info);
    EXPECT_EQ(r.U32(0), 488u);
    // The size at offsets 0 to 3 is set even without headers, so the search starts at 4.
    EXPECT_EQ(!r.ZeroFrom(4, 62), c.Header1Fields);
    // Offsets 62 to 485 without the compression mode.
    EXPECT_EQ(!(r.ZeroFrom(62, 78) && r.ZeroFrom(80, 486)), c.Header2Fields);
    EXPECT_EQ(r.U16(78), c.Header2Fields && !c.Given.Mode ? 0x0102 : c.Offset78);
    const uint8_t zero[256] = {};
    EXPECT_EQ(std::memcmp(info.GetHeader3Block(), zero, 256) != 0, c.Header3Block);
    EXPECT_EQ(info.GetEncryptedFlag(), c.Flag);
  }
}

TEST(DictationFileInfo, NoHeadersAtAllGiveAnEmptyRecord) {
  for (const auto& headers : {std::shared_ptr<DSSHeaders>(), std::make_shared<DSSHeaders>()}) {
    DictationFileInfo info(headers, L".dss", Cp437To1252);
    const RecordBytes r(info);
    EXPECT_EQ(r.U32(0), 488u);
    EXPECT_TRUE(r.ZeroFrom(4, 488));
    EXPECT_EQ(info.GetEncryptedFlag(), 0);
  }
}

TEST(DictationFileInfo, Header1BitFields) {
  // Byte 28 is 1 here for 0xFFFE alone: 0xFEFF is its byte-swapped twin, and 0x0000 shows that a
  // clear lowest bit is not enough. Byte 29 is 1 while bit 3 of the other word is clear, as in
  // 0xFFF7.
  const struct {
    uint16_t Word32, Word36;
    uint8_t Offset28, Offset29;
  } cases[] = {{0xFFFE, 0x0000, 1, 1}, {0xFFFF, 0x0008, 0, 0}, {0xFEFF, 0xFFF7, 0, 1},
               {0x0000, 0x000F, 0, 0}};
  for (const auto& c : cases) {
    HeaderBlock h1 = OwnHeader1();
    B::PutU16(h1, 32, c.Word32);
    B::PutU16(h1, 36, c.Word36);
    const RecordBytes r(DictationFileInfo(MakeHeaders({h1, {}, {}, {}}), L".dss", Cp437To1252));
    EXPECT_EQ(r.Bytes[28], c.Offset28) << std::hex << c.Word32;
    EXPECT_EQ(r.Bytes[29], c.Offset29) << std::hex << c.Word36;
  }
}

TEST(DictationFileInfo, TextsAreCutAndConverted) {
  const struct {
    const char* Name;
    std::string Author;    // at h1 12, up to 29 characters are taken
    std::string Text1;     // at h2 34
    std::string AuthorExpected;  // the 16 stored bytes without trailing zeros
    std::string Text1Expected;
  } cases[] = {
      {"ASCII", "Smith", "Letter", "Smith", "Letter"},
      {"OEM letters", "\x81\x9A\xE1", "\x84\x94", "\xFC\xDC\xDF", "\xE4\xF6"},
      {"author longer than its field", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "x", "ABCDEFGHIJKLMNOP", "x"},
      {"text of 29 characters and more", "a", std::string(35, 'T'), "a", std::string(29, 'T')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    HeaderBlock h1 = OwnHeader1();
    B::PutText(h1, 12, c.Author, 26);
    HeaderBlock h2 = OwnHeader2();
    B::PutText(h2, 34, c.Text1, 30);
    const RecordBytes r(DictationFileInfo(MakeHeaders({h1, h2, {}, {}}), L".dss", Cp437To1252));
    // The author may fill all 16 bytes and then has no terminator, while a text keeps its last
    // byte for one: of 35 letters T, 29 remain.
    EXPECT_EQ(r.Text(8, 16), c.AuthorExpected);
    EXPECT_EQ(r.Text(96, 30), c.Text1Expected);
    EXPECT_EQ(r.Bytes[96 + 29], 0) << "a text always ends with a zero byte";
  }
}

// The other makers' form: names and values in texts 2 to 11, a flag that raises byte 60.
HeaderBlock OlympusHeader1(uint8_t byte69) {
  HeaderBlock h = B::Header1(3, "ds2", 2, 4);
  B::PutText(h, 12, "JONES   \x8E", 16);
  B::PutU8(h, 69, byte69);
  return h;
}

// From offset 26 three pairs follow, 36 bytes apart, each a 16-byte name and a 20-byte value:
// names at 26, 62 and 98, values at 42, 78 and 114. The first value uses all 20 bytes and has no
// terminator, so its length must limit the copy. Blanks and tabs at the end of a text must be
// trimmed.
HeaderBlock OlympusHeader2(uint8_t flagAt9, uint8_t flagAt281) {
  HeaderBlock h = B::PatternBlock(5);
  B::PutU8(h, 9, flagAt9);
  B::PutText(h, 10, "MEMO", 16);
  B::PutText(h, 26, "Option1 \t", 16);
  B::PutText(h, 42, "ValueOfTwentyChars!!", 20);
  B::PutText(h, 62, "", 16);
  B::PutText(h, 78, "v2", 20);
  B::PutText(h, 98, "Opt3", 16);
  B::PutText(h, 114, "v3       ", 20);
  B::PutU8(h, 281, flagAt281);
  return h;
}

TEST(DictationFileInfo, OlympusFormMapsNamesAndValues) {
  DictationFileInfo info(
      MakeHeaders({OlympusHeader1(3), OlympusHeader2(0, 0), B::PatternBlock(3), 2}), L".DS2",
      Cp437To1252);
  const RecordBytes r(info);
  EXPECT_EQ(r.U32(4), 2u);
  // Text 1 stays empty, texts 2 and 4 are fixed labels for the author and the entry at offset 10,
  // and the pairs follow from text 6. A pair with an empty name keeps its place and its value.
  const char* texts[] = {"", "Author", "JONES   \xC4", "Work type", "MEMO", "Option1",
                         "ValueOfTwentyChars!!", "", "v2", "Opt3", "v3"};
  for (size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(r.Text(96 + 30 * k, 30), texts[k]) << "text " << k + 1;
    EXPECT_TRUE(r.ZeroFrom(96 + 30 * k + std::strlen(texts[k]), 96 + 30 * (k + 1))) << k + 1;
  }
  EXPECT_TRUE(r.ZeroFrom(62, 78));
  EXPECT_EQ(r.U16(78), 2);
  EXPECT_TRUE(r.ZeroFrom(80, 96));
  EXPECT_TRUE(r.ZeroFrom(426, 488));
  const uint8_t zero[256] = {};
  EXPECT_EQ(std::memcmp(info.GetHeader3Block(), zero, 256), 0) << "header #3 is not copied";
  EXPECT_EQ(r.Bytes[60], 3);
}

TEST(DictationFileInfo, OlympusFlagRaisesByte60) {
  // The extension selects the flag: .ds2 in any case reads offset 281, the others offset 9, and a
  // 2 at 281 does not count as set. A set flag lifts byte 60 to at least 8, so 3 and 7 become 8
  // but 9 stays; otherwise header #1's byte 69 goes through unchanged.
  const struct {
    const wchar_t* Extension;
    uint8_t FlagAt9, FlagAt281, Byte69, Expected;
  } cases[] = {
      {L".DS2", 0, 1, 3, 8}, {L".ds2", 0, 1, 7, 8}, {L".Ds2", 0, 1, 9, 9},
      {L".DS2", 1, 0, 3, 3}, {L".DS2", 0, 2, 3, 3}, {L".dss", 1, 0, 3, 8},
      {L".dss", 0, 1, 3, 3}, {L".wav", 1, 0, 0, 8}, {L".mp3", 0, 1, 0, 0},
      {L"", 1, 0, 5, 8},
  };
  for (const auto& c : cases) {
    const RecordBytes r(DictationFileInfo(
        MakeHeaders({OlympusHeader1(c.Byte69), OlympusHeader2(c.FlagAt9, c.FlagAt281), {}, {}}),
        c.Extension, Cp437To1252));
    EXPECT_EQ(r.Bytes[60], c.Expected) << static_cast<int>(c.Byte69);
  }
}

TEST(DictationFileInfo, OlympusFormWithoutHeader2FillsHeader1FieldsOnly) {
  const RecordBytes r(
      DictationFileInfo(MakeHeaders({OlympusHeader1(3), {}, {}, 6}), L".DS2", Cp437To1252));
  EXPECT_FALSE(r.ZeroFrom(4, 62));
  EXPECT_TRUE(r.ZeroFrom(62, 78));
  EXPECT_EQ(r.U16(78), 6);
  EXPECT_TRUE(r.ZeroFrom(80, 488));
}

TEST(DictationFileInfo, SystemCodePagesKeepAsciiTexts) {
  HeaderBlock h1 = OwnHeader1();
  B::PutText(h1, 12, "Plain Author", 16);
  // Without a converter the machine's own code pages apply, so the test keeps to ASCII, which has
  // a predictable result.
  const RecordBytes r(DictationFileInfo(MakeHeaders({h1, OwnHeader2(), {}, {}}), L".dss"));
  EXPECT_EQ(r.Text(8, 16), "Plain Author");
  EXPECT_EQ(r.Text(96 + 30 * 10, 30), "text 11");
}

TEST(WindowsOemToAnsiConverter, ConvertsBetweenTheGivenCodePages) {
  // 0xD4 is a letter in code page 850 but a box-drawing sign in 437, so the last row also shows
  // that the given page is used.
  const struct {
    uint32_t Oem, Ansi;
    std::string Text, Expected;
  } cases[] = {
      {437, 1252, "", ""},
      {437, 1252, "abc XYZ 019", "abc XYZ 019"},
      {437, 1252, "\x81\x84\x94\x9A\xE1", "\xFC\xE4\xF6\xDC\xDF"},
      {850, 1252, "\x85\xD4", "\xE0\xC8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsOemToAnsiConverter(c.Oem, c.Ansi).Convert(c.Text), c.Expected) << c.Text;
  }
}

TEST(WindowsOemToAnsiConverter, UnknownCodePageKeepsTheText) {
  // 65499 names no code page, so the conversion fails and the text comes back as it was, 0x81
  // included.
  EXPECT_EQ(WindowsOemToAnsiConverter(65000 + 499, 1252).Convert("abc\x81"), "abc\x81");
}

}  // namespace
