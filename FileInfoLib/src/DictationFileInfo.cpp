/*
 * Flattens the parsed headers into one fixed-layout record. The constructor zeroes everything,
 * copies header #1, then header #2 or the Olympus fields depending on the format in header #1, and
 * lets a mode found in the audio win over the one in header #2. Texts pass through the OEM-to-ANSI
 * converter and are cut to their fixed fields. The order of these steps matters, because later
 * ones overwrite or test what earlier ones stored.
 */
#include "FileInfoLib/DictationFileInfo.h"

#include <algorithm>
#include <cstring>

#include "CommonLib/Log.h"
#include "FileInfoLib/DSSHeaderSelfIdentifier.h"

namespace {

// A 30-byte text field holds 29 characters and its terminator.
constexpr size_t MaxConvertedCharacters = 29;

// The field's text up to its first NUL, at most maxLength characters.
std::string TextOf(const DSSHeaderBlock& header, size_t offset, size_t maxLength) {
  // The offset must lie within the block, or the unsigned subtraction below would wrap. A field
  // without a NUL ends at maxLength or at the end of the block, whichever comes first.
  const char* text = reinterpret_cast<const char*>(header.Bytes + offset);
  const size_t available = std::min(maxLength, DSSHeaderBlock::Size - offset);
  const size_t length =
      static_cast<size_t>(std::find(text, text + available, '\0') - text);
  return std::string(text, length);
}

// Clears the whole field first, so no old bytes remain behind a short text. A text that fills the
// capacity gets no terminator; callers that need one pass one byte less and set the last byte
// themselves.
void Store(const std::string& text, char* target, size_t capacity) {
  std::memset(target, 0, capacity);
  std::memcpy(target, text.data(), std::min(text.size(), capacity));
}

// The author field is stored in full and may lack a terminator; a 30-byte text always keeps one,
// also when a multi-byte ANSI code page makes the converted text longer than its source.
void StoreAuthor(const DSSHeader1& header, char* target, const OemToAnsiConverter& converter) {
  // The text is converted before it is cut to AuthorLength, so the limit applies to the converted
  // bytes.
  Store(converter.Convert(TextOf(header, 12, MaxConvertedCharacters)), target,
        DictationFileInfoRecord::AuthorLength);
}

void StoreText(const DSSHeaderBlock& header, size_t offset, char* target,
               const OemToAnsiConverter& converter) {
  Store(converter.Convert(TextOf(header, offset, MaxConvertedCharacters)), target,
        DictationFileInfoRecord::TextLength - 1);
  target[DictationFileInfoRecord::TextLength - 1] = '\0';
}

// Compares with fixed characters, so the result doesn't depend on the locale.
bool IsTrailingBlank(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The other makers' fields are fixed-width and padded with blanks.
void StoreOlympusText(const DSSHeaderBlock& header, size_t offset, size_t length, char* target,
                      const OemToAnsiConverter& converter) {
  // Trimming follows the conversion and touches only the end: "Memo" plus twelve blanks in a
  // 16-byte field becomes "Memo", while leading and inner blanks stay.
  std::string text = converter.Convert(TextOf(header, offset, length));
  while (!text.empty() && IsTrailingBlank(text.back())) text.pop_back();
  Store(text, target, DictationFileInfoRecord::TextLength - 1);
  target[DictationFileInfoRecord::TextLength - 1] = '\0';
}

void StoreLiteral(const char* text, char* target) {
  Store(text, target, DictationFileInfoRecord::TextLength - 1);
  target[DictationFileInfoRecord::TextLength - 1] = '\0';
}

// Accepts either case, as the choice of the reader does, since the extension arrives here as the
// caller wrote it.
bool IsDs2Extension(const std::wstring& extension) {
  if (extension.size() != 4 || extension[0] != L'.') return false;
  const wchar_t d = extension[1], s = extension[2], two = extension[3];
  return (d == L'd' || d == L'D') && (s == L's' || s == L'S') && two == L'2';
}

}  // namespace

DictationFileInfo::DictationFileInfo(const std::shared_ptr<DSSHeaders>& headers,
                                     const std::wstring& extension,
                                     const OemToAnsiConverter& converter) {
  KVX_TRACE("DictationFileInfo::DictationFileInfo");
  // Done before the null check, so missing headers still give a zeroed record with a valid Size.
  std::memset(&m_info, 0, sizeof(m_info));
  std::memset(m_header3Block, 0, sizeof(m_header3Block));
  m_isEncrypted = 0;
  m_info.Size = DictationFileInfoRecord::RecordSize;
  if (!headers) return;

  // Headers #2 and #3 are read by the form header #1 names; without header #1 they are not used.
  const uint32_t format = headers->Header1 ? headers->Header1->GetHeaderFormat() : 0;
  if (headers->Header1) {
    KVX_LOG_INFO("Copying from header #1");
    CopyFromHeader1(*headers->Header1, converter);
  }
  if (headers->Header2 && format == DSSHeader1::OwnHeaderFormat) {
    KVX_LOG_INFO("Copying from header #2");
    CopyFromHeader2(*headers->Header2, converter);
  }
  if (headers->Header3 && format == DSSHeader1::OwnHeaderFormat) {
    std::memcpy(m_header3Block, headers->Header3->Bytes, sizeof(m_header3Block));
  }
  // Must follow the copy of header #2, which sets the same field. The WAV and MP3 readers leave
  // this pointer null, so there the value from header #2 remains.
  if (headers->CompressionMode) {
    KVX_LOG_INFO("Overriding compression mode");
    m_info.CompressionMode = *headers->CompressionMode;
  }
  // Runs after header #1 was copied, because it tests and may raise Header1Byte69. The plain
  // fields of header #2 stay zero for this format.
  if (headers->Header2 && format == DSSHeader1::OlympusHeaderFormat) {
    KVX_LOG_INFO("processing from Olympus header");
    ProcessOlympusHeaders(*headers->Header1, *headers->Header2, extension, converter);
  }
}

void DictationFileInfo::CopyFromHeader1(const DSSHeader1& header,
                                        const OemToAnsiConverter& converter) {
  m_info.HeaderFormat = header.GetHeaderFormat();
  StoreAuthor(header, m_info.Author, converter);
  m_info.Header1Dword28 = header.U32At(28);
  // Stored as 0 or 1, not as the raw word: 0xFFFE gives 1, every other value 0.
  m_info.Header1Word32IsFFFE = header.U16At(32) == 0xFFFE ? 1 : 0;
  // The flag is inverted: a word of 0x0008 gives 0, a word of 0x0007 gives 1.
  m_info.Header1Word36Bit3Clear = (header.U16At(36) & 0x0008) == 0 ? 1 : 0;
  std::memcpy(m_info.Header1Bytes38, header.Bytes + 38, 6);
  std::memcpy(m_info.Header1Bytes44, header.Bytes + 44, 6);
  std::memcpy(m_info.Header1Bytes50, header.Bytes + 50, 6);
  std::memcpy(m_info.Header1Bytes56, header.Bytes + 56, 6);
  std::memcpy(m_info.Header1Bytes62, header.Bytes + 62, 6);
  m_info.Header1Byte69 = header.U8At(69);
  // Only the "enc" identifier sets this; "dss" and "ds2" leave it 0.
  m_isEncrypted =
      DSSHeaderSelfIdentifier::GetType(header.GetSelfIdentifier()) == DSSHeaderSelfIdentifier::Enc
          ? 1
          : 0;
}

void DictationFileInfo::CopyFromHeader2(const DSSHeader2& header,
                                        const OemToAnsiConverter& converter) {
  m_info.Header2Word0 = header.U16At(0);
  m_info.Header2Word2 = header.U16At(2);
  std::memcpy(m_info.Header2Bytes4, header.Bytes + 4, 8);
  std::memcpy(m_info.Header2Bytes12, header.Bytes + 12, 4);
  // Provisional: the constructor replaces it when the audio blocks supplied a mode.
  m_info.CompressionMode = header.U16At(16);
  m_info.Header2Dword18 = header.U32At(18);
  std::memcpy(m_info.Header2Bytes22, header.Bytes + 22, 6);
  std::memcpy(m_info.Header2Bytes28, header.Bytes + 28, 6);
  for (size_t k = 0; k < DictationFileInfoRecord::TextCount; ++k) {
    // The texts lie back to back from offset 34, so with 30 bytes each the second starts at 64.
    StoreText(header, 34 + DictationFileInfoRecord::TextLength * k, m_info.Texts[k], converter);
  }
  std::memcpy(m_info.Header2Bytes364, header.Bytes + 364, 30);
  std::memcpy(m_info.Header2Bytes394, header.Bytes + 394, 30);
}

// Fills the text slots with labels and values: slots 1 and 3 get fixed labels, the others up to 10
// get header fields. Slot 0 is left as the constructor zeroed it. The fields in header #2 are
// adjacent, each offset being the previous one plus its length, such as 26 + 16 = 42, so changing
// one length shifts all that follow.
void DictationFileInfo::ProcessOlympusHeaders(const DSSHeader1& header1,
                                              const DSSHeader2& header2,
                                              const std::wstring& extension,
                                              const OemToAnsiConverter& converter) {
  auto& texts = m_info.Texts;
  StoreLiteral("Author", texts[1]);
  StoreOlympusText(header1, 12, 16, texts[2], converter);
  StoreLiteral("Work type", texts[3]);
  StoreOlympusText(header2, 10, 16, texts[4], converter);
  StoreOlympusText(header2, 26, 16, texts[5], converter);
  StoreOlympusText(header2, 42, 20, texts[6], converter);
  StoreOlympusText(header2, 62, 16, texts[7], converter);
  StoreOlympusText(header2, 78, 20, texts[8], converter);
  StoreOlympusText(header2, 98, 16, texts[9], converter);
  StoreOlympusText(header2, 114, 20, texts[10], converter);

  // The flag sits at another offset in DS2 files, and only the extension tells the two layouts
  // apart here.
  const uint8_t flag = IsDs2Extension(extension) ? header2.U8At(281) : header2.U8At(9);
  // Raises the value to at least 8 and never lowers it: 3 becomes 8, while 9 stays 9.
  if (flag == 1 && m_info.Header1Byte69 <= 7) m_info.Header1Byte69 = 8;
}
