/*
 * Chooses the reader for a file by its extension alone, in any ASCII case; the content is not
 * looked at here. A null file or an unknown extension gives a null reader, not an exception.
 */
#include "FileInfoLib/DictationFile.h"

#include "CommonLib/Log.h"
#include "FileInfoLib/DSSDictationFile.h"
#include "FileInfoLib/MP3DictationFile.h"
#include "FileInfoLib/WAVDictationFile.h"

namespace {

// Only ASCII letters are folded: no other character may make an extension match.
std::wstring ToUpperAscii(std::wstring text) {
  for (auto& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

}  // namespace

std::shared_ptr<DictationFile> DictationFile::Create(std::shared_ptr<File> file) {
  if (!file) return nullptr;
  // Read before the file is moved into a reader. The unfolded form is kept for the log.
  const std::wstring original = file->GetExtension();
  const std::wstring extension = ToUpperAscii(original);
  if (extension == L".DSS" || extension == L".DS2") {
    return std::make_shared<DSSDictationFile>(std::move(file));
  }
  if (extension == L".WAV") return std::make_shared<WAVDictationFile>(std::move(file));
  if (extension == L".MP3") return std::make_shared<MP3DictationFile>(std::move(file));
  KVX_LOG_VALUE("Not supported extension", "%S", original.c_str());
  return nullptr;
}
