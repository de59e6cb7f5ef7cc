/*
 * Reads up to three fixed-size headers from the start of a DSS file and then takes the compression
 * mode from the first plausible audio block. ReadHeaders throws if header #1 has an unknown self
 * identifier. A missing valid block only leaves CompressionMode null. The number of headers given
 * in header #1 also fixes where the audio scan starts.
 */
#include "FileInfoLib/DSSDictationFile.h"

#include "CommonLib/Log.h"
#include "FileInfoLib/DSSAudioBlock.h"
#include "FileInfoLib/DSSHeaderSelfIdentifier.h"
#include "FileInfoLib/FileInfoExceptions.h"

namespace {

// Applies the checks in order and logs the first one that fails.
bool IsValidAudioBlock(const DSSAudioBlock& block) {
  const uint8_t mode = block.GetCompressionMode();
  if (mode > DSSAudioBlock::MaxCompressionMode) {
    KVX_LOG_ERROR_CODE(mode, "skipping block: invalid compression mode");
    return false;
  }
  const uint8_t frames = block.GetNumberOfFrames();
  if (frames < DSSAudioBlock::MinNumberOfFrames || frames > DSSAudioBlock::MaxNumberOfFrames) {
    KVX_LOG_ERROR_CODE(frames, "skipping block: invalid number of frames");
    return false;
  }
  // The frames add 41 each to an eighth of the pointer: pointer 800 with 10 frames gives 100 + 410
  // = 510, which must stay below the limit.
  if ((block.GetFramePointer() >> 3) + 41u * frames >= DSSAudioBlock::FramePointerLimit) {
    KVX_LOG_ERROR("", "skipping block: invalid frame pointer");
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<DSSHeaders> DSSDictationFile::ReadHeaders(bool withOlympusDSSHeaders) {
  KVX_TRACE("DSSDictationFile::ReadHeaders");
  m_pFile->SeekTo(0);
  auto headers = std::make_shared<DSSHeaders>();

  headers->Header1 = ReadBuffer<DSSHeader1>();
  const DSSHeader1& header1 = *headers->Header1;
  if (!DSSHeaderSelfIdentifier::IsValid(header1.GetSelfIdentifier())) {
    KVX_LOG_ERROR("", "Invalid DSS header self identifier");
    throw InvalidDSSHeaderSelfIdentifierException();
  }

  const uint8_t numberOfHeaders = header1.GetNumberOfHeaders();
  const uint32_t format = header1.GetHeaderFormat();
  const bool carriesMoreHeaders =
      format == DSSHeader1::OwnHeaderFormat ||
      (format == DSSHeader1::OlympusHeaderFormat && withOlympusDSSHeaders);
  // Headers #2 and #3 stay null for other formats, even when header #1 counts them.
  if (carriesMoreHeaders) {
    if (numberOfHeaders >= 2) headers->Header2 = ReadBuffer<DSSHeader2>();
    if (numberOfHeaders >= 3) headers->Header3 = ReadBuffer<DSSHeader3>();
  }

  // Uses the stored count, not the number of headers read above; the scan seeks by itself, so
  // skipped headers don't shift it.
  headers->CompressionMode = ReadAudioCompressionMode(numberOfHeaders);
  return headers;
}

std::shared_ptr<uint16_t> DSSDictationFile::ReadAudioCompressionMode(uint8_t numberOfHeaders) {
  KVX_TRACE("DSSDictationFile::ReadAudioCompressionMode");
  KVX_LOG_PARAM("numberOfHeaders", "%u", static_cast<unsigned>(numberOfHeaders));
  m_pFile->SeekTo(static_cast<int64_t>(numberOfHeaders) * DSSAudioBlock::Size);

  // The blocks are read one after the other and each exactly once, so a file without a valid
  // block costs one pass over it and the scan ends with the file.
  DSSAudioBlock block;
  // An incomplete block at the end of the file also ends the loop.
  while (m_pFile->TryReadBuffer(block.Bytes, static_cast<uint32_t>(sizeof(block.Bytes)))) {
    // The getters expect swapped bytes, so this must come before the check.
    block.SwapBytes();
    if (!IsValidAudioBlock(block)) continue;
    const auto mode = static_cast<uint16_t>(block.GetCompressionMode());
    KVX_LOG_VALUE("CompressionMode", "%u", static_cast<unsigned>(mode));
    return std::make_shared<uint16_t>(mode);
  }
  KVX_LOG_INFO("no more data in DSSDictationFile::ReadAudioCompressionMode");
  return nullptr;
}
