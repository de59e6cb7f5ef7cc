// The 488-byte information record of a dictation file: the fields users copy into their own
// records. Packed, little-endian; "text" is 8-bit text in the ANSI code page, zero-padded.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct DictationFileInfoRecord {
  static constexpr uint32_t RecordSize = 488;
  static constexpr size_t AuthorLength = 16;
  static constexpr size_t TextLength = 30;
  static constexpr size_t TextCount = 11;

  uint32_t Size;                   // always 488
  uint32_t HeaderFormat;           // h1 u32 at 8
  char Author[AuthorLength];       // h1 text at 12, converted; not necessarily terminated
  uint32_t Header1Dword28;         // h1 u32 at 28
  uint8_t Header1Word32IsFFFE;     // 1 when h1 u16 at 32 is 0xFFFE
  uint8_t Header1Word36Bit3Clear;  // 1 when bit 3 of h1 u16 at 36 is clear
  uint8_t Header1Bytes38[6];       // h1 bytes 38 to 43
  uint8_t Header1Bytes44[6];       // h1 bytes 44 to 49
  uint8_t Header1Bytes50[6];       // h1 bytes 50 to 55
  uint8_t Header1Bytes56[6];       // h1 bytes 56 to 61
  uint8_t Header1Bytes62[6];       // h1 bytes 62 to 67
  uint8_t Header1Byte69;           // h1 byte 69, raised to 8 by the other makers' flag
  uint8_t Reserved61;
  uint16_t Header2Word0;           // h2 u16 at 0
  uint16_t Header2Word2;           // h2 u16 at 2
  uint8_t Header2Bytes4[8];        // h2 bytes 4 to 11
  uint8_t Header2Bytes12[4];       // h2 bytes 12 to 15
  uint16_t CompressionMode;        // h2 u16 at 16, or the mode of the audio when found
  uint32_t Header2Dword18;         // h2 u32 at 18
  uint8_t Header2Bytes22[6];       // h2 bytes 22 to 27
  uint8_t Header2Bytes28[6];       // h2 bytes 28 to 33
  // Text 1 stands alone; texts 2 to 11 are five pairs of a name and its value.
  char Texts[TextCount][TextLength];  // h2 texts at 34 + 30 x k, converted
  uint8_t Header2Bytes364[30];     // h2 bytes 364 to 393
  uint8_t Header2Bytes394[30];     // h2 bytes 394 to 423
  uint8_t Reserved486[2];
};
#pragma pack(pop)

static_assert(sizeof(DictationFileInfoRecord) == DictationFileInfoRecord::RecordSize,
              "the information record is 488 bytes");
static_assert(offsetof(DictationFileInfoRecord, HeaderFormat) == 4, "layout");
static_assert(offsetof(DictationFileInfoRecord, Author) == 8, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header1Dword28) == 24, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header1Word32IsFFFE) == 28, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header1Word36Bit3Clear) == 29, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header1Bytes38) == 30, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header1Bytes62) == 54, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header1Byte69) == 60, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Word0) == 62, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Word2) == 64, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Bytes4) == 66, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Bytes12) == 74, "layout");
static_assert(offsetof(DictationFileInfoRecord, CompressionMode) == 78, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Dword18) == 80, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Bytes22) == 84, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Bytes28) == 90, "layout");
static_assert(offsetof(DictationFileInfoRecord, Texts) == 96, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Bytes364) == 426, "layout");
static_assert(offsetof(DictationFileInfoRecord, Header2Bytes394) == 456, "layout");
static_assert(offsetof(DictationFileInfoRecord, Reserved486) == 486, "layout");
