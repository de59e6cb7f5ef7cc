// Fuzz entry over one dictation-header reader (chosen by KVX_FUZZ_EXTENSION) and the flat record
// built from what it finds. The readers may throw their own exceptions on malformed input; any
// crash, sanitizer report, hang or broken invariant is a fault.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/DSSDictationFile.h"
#include "FileInfoLib/DictationFileInfo.h"
#include "FileInfoLib/testing/MemoryFile.h"

#ifndef KVX_FUZZ_EXTENSION
#error "Define KVX_FUZZ_EXTENSION, the extension that selects the reader"
#endif

namespace {

class UnchangedText final : public OemToAnsiConverter {
 public:
  std::string Convert(const std::string& oemText) const override { return oemText; }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRecord(const std::shared_ptr<DSSHeaders>& headers, const wchar_t* extension) {
  const DictationFileInfo info(headers, extension, UnchangedText());
  Check(info.GetInfo().Size == DictationFileInfoRecord::RecordSize);
  Check(info.GetEncryptedFlag() <= 1);
  for (const auto& text : info.GetInfo().Texts) Check(text[DictationFileInfoRecord::TextLength - 1] == 0);
}

void ReadOnce(const uint8_t* data, size_t size, bool withOlympusDSSHeaders) {
  auto file = MemoryFile::Create(std::vector<uint8_t>(data, data + size), KVX_FUZZ_EXTENSION);
  auto reader = DictationFile::Create(file);
  Check(reader != nullptr);
  std::shared_ptr<DSSHeaders> headers;
  try {
    headers = reader->ReadHeaders(withOlympusDSSHeaders);
  } catch (const std::exception&) {
    return;
  }
  // Each byte is read at most once, whatever the sizes in the file say; only a DSS file that
  // counts no headers has its first block read again, as audio.
  const bool isDss = dynamic_cast<DSSDictationFile*>(reader.get()) != nullptr;
  Check(file->GetBytesRead() <= size + (isDss ? DSSHeaderBlock::Size : 0));
  if (!headers) return;
  Check(headers->Header1 || (!headers->Header2 && !headers->Header3));
  CheckRecord(headers, KVX_FUZZ_EXTENSION);
  CheckRecord(headers, L".DS2");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOnce(data, size, false);
  ReadOnce(data, size, true);
  return 0;
}
