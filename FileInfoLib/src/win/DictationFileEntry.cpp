/*
 * Opens the file and reads its headers in one call. Opening comes before the choice of a reader,
 * so a file that can't be opened throws even if its extension is unsupported.
 */
#include "CommonLib/Log.h"
#include "FileInfoLib/DictationFile.h"

std::shared_ptr<DSSHeaders> DictationFile::ReadHeaders(const std::wstring& filePath,
                                                       bool withOlympusDSSHeaders) {
  KVX_TRACE("DictationFile::ReadHeaders");
  auto file = File::Create(filePath);
  file->Open();
  auto reader = DictationFile::Create(file);
  if (!reader) return nullptr;
  return reader->ReadHeaders(withOlympusDSSHeaders);
}
