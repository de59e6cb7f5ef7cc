// The flat record of one file's dictation headers: the 488-byte information record, the first
// half of header #3 and the "enc" flag. Users copy the three parts into their own records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FileInfoLib/DSSHeaders.h"
#include "FileInfoLib/DictationFileInfoRecord.h"
#include "FileInfoLib/OemToAnsiConverter.h"

class DictationFileInfo {
 public:
  static constexpr size_t Header3BlockSize = 256;

  // extension: the file's extension with its dot (".DS2" selects where the other makers' form
  // keeps its flag). Texts are converted with the system's OEM and ANSI code pages.
  // (Windows builds only.)
  DictationFileInfo(const std::shared_ptr<DSSHeaders>& headers, const std::wstring& extension);
  // The same with a converter of the caller's choice.
  DictationFileInfo(const std::shared_ptr<DSSHeaders>& headers, const std::wstring& extension,
                    const OemToAnsiConverter& converter);

  const DictationFileInfoRecord& GetInfo() const { return m_info; }
  const uint8_t* GetHeader3Block() const { return m_header3Block; }
  // 1 when header #1's self identifier is "enc", else 0.
  uint8_t GetEncryptedFlag() const { return m_isEncrypted; }

 private:
  void CopyFromHeader1(const DSSHeader1& header, const OemToAnsiConverter& converter);
  void CopyFromHeader2(const DSSHeader2& header, const OemToAnsiConverter& converter);
  void ProcessOlympusHeaders(const DSSHeader1& header1, const DSSHeader2& header2,
                             const std::wstring& extension,
                             const OemToAnsiConverter& converter);

  DictationFileInfoRecord m_info;
  uint8_t m_header3Block[Header3BlockSize];
  uint8_t m_isEncrypted;
};
