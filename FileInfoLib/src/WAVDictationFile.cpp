/*
 * Searches the chunks of a RIFF/WAVE file for an ICMT chunk, which carries headers #1 and #2, and
 * an IKEY chunk, which carries header #3. ReadHeaders checks the outer header, then ProcessChunks
 * and ProcessChunk walk the content and descend one level into INFO lists. A result of true means
 * that all three headers are found and stops every level; false means that the search may go on.
 * Reads and skips go through Read and SkipTo, which keep m_position equal to the file position.
 */
#include "FileInfoLib/WAVDictationFile.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "FileInfoLib/FileInfoExceptions.h"

namespace {

constexpr uint32_t ChunkTypeLength = 4;

}  // namespace

std::shared_ptr<DSSHeaders> WAVDictationFile::ReadHeaders(bool /*withOlympusDSSHeaders*/) {
  KVX_TRACE("WAVDictationFile::ReadHeaders");
  // A new object for each call, so headers from an earlier call are neither mixed in nor reported
  // as duplicates.
  m_pHeaders = std::make_shared<DSSHeaders>();
  m_pFile->SeekTo(0);
  m_position = 0;

  WAVChunkHeader riff;
  Read(&riff, sizeof(riff));
  if (!riff.HasId("RIFF")) {
    KVX_LOG_ERROR("", "RIFF header expected");
    throw InvalidWAVHeaderException();
  }
  if (!IsChunkType("WAVE")) {
    KVX_LOG_ERROR("", "WAVE type expected");
    throw InvalidWAVHeaderException();
  }
  // The type counts as part of the chunk size. Without this check a size of 3 would wrap to a huge
  // length in the subtraction below.
  if (riff.GetSize() < ChunkTypeLength) {
    KVX_LOG_ERROR_CODE(riff.GetSize(), "RIFF chunk too small for its type");
    throw InvalidWAVHeaderException();
  }
  // The result is not needed: an incomplete set of headers is returned as well, and the object is
  // never null.
  ProcessChunks(riff.GetSize() - ChunkTypeLength, 0);
  if (m_pHeaders->Header3 && !m_pHeaders->Header1) {
    // Users rely on header #1 being present whenever another header is.
    KVX_LOG_INFO("IKEY header without ICMT header ignored");
    m_pHeaders->Header3.reset();
  }
  return m_pHeaders;
}

bool WAVDictationFile::ProcessChunkContent(uint32_t length) { return ProcessChunks(length, 0); }

// depth 0 is the RIFF content, depth 1 the content of an INFO list. Positions are counted in
// 64 bits, so no chunk size can make them wrap.
bool WAVDictationFile::ProcessChunks(uint64_t length, int depth) {
  KVX_TRACE("WAVDictationFile::ProcessChunkContent");
  if (length == 0) return false;
  // The limit for every chunk at this level. m_position never passes it, because headers and
  // contents are both checked against it first, so the subtraction in the loop can't wrap.
  const uint64_t end = m_position + length;
  uint64_t processedContentLength = 0;
  while (true) {
    if (end - m_position < sizeof(WAVChunkHeader)) {
      KVX_LOG_ERROR("", "chunk header runs past the end of its list");
      return false;
    }
    WAVChunkHeader header;
    Read(&header, sizeof(header));
    const uint64_t size = header.GetSize();
    processedContentLength += size + sizeof(header);
    KVX_LOG_VALUE("ChunkId", "%.4s", header.Id);
    KVX_LOG_VALUE("ChunkSize", "%u", header.GetSize());
    KVX_LOG_VALUE("processedContentLength", "%I64u",
                  static_cast<unsigned long long>(processedContentLength));
    // Taken after the header was read, so it marks the end of the content: a header at 12 with
    // size 16 has its content from 20 to 36.
    const uint64_t contentEnd = m_position + size;
    if (contentEnd > end) {
      // Nothing of a chunk that claims more than its list holds is trusted.
      KVX_LOG_ERROR("", "chunk runs past the end of its list");
      return false;
    }
    if (ProcessChunk(header, depth)) return true;
    // Moves on from wherever ProcessChunk stopped, be it before the content, after the type only,
    // or at its end.
    SkipTo(contentEnd);
    if (m_position >= end) return false;
  }
}

bool WAVDictationFile::ProcessChunk(const WAVChunkHeader& header, int depth) {
  const uint32_t size = header.GetSize();
  if (header.HasId("ICMT")) {
    ProcessICMTChunk(size);
  } else if (header.HasId("IKEY")) {
    ProcessIKEYChunk(size);
  } else if (header.HasId("LIST")) {
    // The nested walk has already tested for completeness, so its result is passed on as it is.
    return ProcessListChunk(size, depth);
  } else {
    KVX_LOG_INFO("ignoring chunk with other id");
    return false;
  }
  if (!IsComplete()) return false;
  KVX_LOG_INFO("processing complete");
  return true;
}

bool WAVDictationFile::ProcessListChunk(uint32_t size, int depth) {
  if (depth > 0) {
    // INFO lists do not nest; this also bounds the recursion.
    KVX_LOG_INFO("ignoring LIST chunk inside an INFO list");
    return false;
  }
  // A list too short for its type is an error, while a complete list of another type is merely
  // skipped.
  if (size < ChunkTypeLength) {
    KVX_LOG_ERROR_CODE(size, "LIST chunk too small for its type");
    throw InvalidWAVHeaderException();
  }
  if (!IsChunkType("INFO")) {
    KVX_LOG_INFO("ignoring LIST chunk with other type");
    return false;
  }
  return ProcessChunks(size - ChunkTypeLength, depth + 1);
}

void WAVDictationFile::ProcessICMTChunk(uint32_t size) {
  if (size != ICMTContentSize) {
    KVX_LOG_VALUE("invalid sized ICMT header found", "%u", size);
    return;
  }
  KVX_LOG_INFO("valid ICMT header found");
  // Only chunks of the right size count as duplicates; the others returned above.
  if (m_pHeaders->Header1 || m_pHeaders->Header2) {
    KVX_LOG_ERROR("", "multiple valid ICMT headers found for header #1 and #2");
    throw InvalidWAVHeaderException();
  }
  auto header1 = std::make_shared<DSSHeader1>();
  auto header2 = std::make_shared<DSSHeader2>();
  Read(header1->Bytes, sizeof(header1->Bytes));
  Read(header2->Bytes, sizeof(header2->Bytes));
  // Assigned after both reads, so the two headers appear together or not at all.
  m_pHeaders->Header1 = header1;
  m_pHeaders->Header2 = header2;
}

void WAVDictationFile::ProcessIKEYChunk(uint32_t size) {
  if (size != IKEYContentSize) {
    KVX_LOG_INFO("ignoring IKEY chunk with wrong size");
    return;
  }
  char type[IKEYTypeLength];
  // This already consumes part of the chunk. On a mismatch the caller's SkipTo passes over the
  // rest.
  Read(type, sizeof(type));
  if (std::memcmp(type, IKEYMarkerType, IKEYTypeLength) != 0) {
    KVX_LOG_INFO("ignoring IKEY chunk with other type");
    return;
  }
  KVX_LOG_INFO("valid IKEY header found");
  // Tested after the type, so IKEY chunks of another type don't count as duplicates.
  if (m_pHeaders->Header3) {
    KVX_LOG_ERROR("", "multiple valid IKEY headers found for header #3");
    throw InvalidWAVHeaderException();
  }
  auto header3 = std::make_shared<DSSHeader3>();  // the second half stays zero
  Read(header3->Bytes, IKEYContentSize - IKEYTypeLength);
  m_pHeaders->Header3 = header3;
}

// Consumes four bytes whether or not they match, which is why callers subtract ChunkTypeLength
// from the size afterwards.
bool WAVDictationFile::IsChunkType(const char* type) {
  KVX_LOG_VALUE("expectedType", "%.4s", type);
  char chunkType[ChunkTypeLength];
  Read(chunkType, sizeof(chunkType));
  KVX_LOG_VALUE("chunk type", "%.4s", chunkType);
  return std::memcmp(chunkType, type, ChunkTypeLength) == 0;
}

bool WAVDictationFile::IsComplete() const {
  return m_pHeaders->Header1 && m_pHeaders->Header2 && m_pHeaders->Header3;
}

void WAVDictationFile::Read(void* buffer, uint32_t size) {
  m_pFile->ReadBuffer(buffer, size);
  // Reached only if the full size was read, since ReadBuffer throws otherwise.
  m_position += size;
}

void WAVDictationFile::SkipTo(uint64_t position) {
  // Content that was read in full leaves nothing to skip.
  if (position <= m_position) return;
  const uint64_t skipContentSize = position - m_position;
  KVX_LOG_VALUE("skipContentSize", "%I64u", static_cast<unsigned long long>(skipContentSize));
  m_pFile->SeekForward(static_cast<int64_t>(skipContentSize));
  m_position = position;
}
