/*
 * Walks the frames of the ID3v2 tag at the start of an MP3 file until a PRIV frame with the
 * expected size, owner and version yields the three DSS headers. A tag that can't be parsed
 * throws, whereas a tag without such a frame gives null. The remaining tag size is counted down
 * frame by frame and must stay in step with the file position.
 */
#include "FileInfoLib/MP3DictationFile.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "FileInfoLib/DictationPrivFrame.h"
#include "FileInfoLib/FileInfoExceptions.h"
#include "FileInfoLib/ID3FrameHeader.h"
#include "FileInfoLib/ID3TagHeader.h"

namespace {

// With fewer bytes left in the tag, no further frame header is read.
constexpr uint64_t MinimumFrameSearchSize = 12;

void CheckTagHeader(const ID3TagHeader& tag) {
  if (!tag.IsValid()) {
    KVX_LOG_ERROR("", "MP3 file doesn't start with valid ID3v2 header");
    throw InvalidMP3HeaderException();
  }
  KVX_LOG_VALUE("pID3Header->Version", "%04x", static_cast<unsigned>(tag.GetVersion()));
  if (tag.GetVersion() > ID3TagHeader::HighestSupportedVersion) {
    KVX_LOG_ERROR("", "ID3v2 tag version not supported");
    throw InvalidMP3HeaderException();
  }
  // Unsynchronisation inserts extra bytes into the data, so the frame contents could not be
  // compared or copied as they stand.
  if (tag.Flags & ID3TagHeader::UnsynchronisationFlag) {
    KVX_LOG_ERROR("", "ID3v2 tag unsynchronisation not supported");
    throw InvalidMP3HeaderException();
  }
  // An extended header would lie where the loop expects the first frame.
  if (tag.Flags & ID3TagHeader::ExtendedHeaderFlag) {
    KVX_LOG_ERROR("", "ID3v2 tag extended header not supported");
    throw InvalidMP3HeaderException();
  }
}

// Copies the headers out of the frame, which is a local of the caller. CompressionMode stays null,
// so the mode in header #2 counts.
std::shared_ptr<DSSHeaders> HeadersOf(const DictationPrivFrame& frame) {
  auto headers = std::make_shared<DSSHeaders>();
  headers->Header1 = std::make_shared<DSSHeader1>(frame.Header1);
  headers->Header2 = std::make_shared<DSSHeader2>(frame.Header2);
  headers->Header3 = std::make_shared<DSSHeader3>(frame.Header3);
  return headers;
}

}  // namespace

bool DictationPrivFrame::HasOwnerIdentifier() const {
  return std::memcmp(Owner, OwnerIdentifier, OwnerIdentifierSize) == 0;
}

std::shared_ptr<DSSHeaders> MP3DictationFile::ReadHeaders(bool /*withOlympusDSSHeaders*/) {
  KVX_TRACE("MP3DictationFile::ReadHeaders");
  m_pFile->SeekTo(0);
  ID3TagHeader tag;
  m_pFile->ReadBuffer(&tag, sizeof(tag));
  CheckTagHeader(tag);

  // The tag header itself is not part of this size, so nothing is subtracted for it.
  uint64_t remainingHeaderContentSize = tag.GetSize();
  KVX_LOG_VALUE("total HeaderContentSize", "%I64u",
                static_cast<unsigned long long>(remainingHeaderContentSize));
  while (remainingHeaderContentSize >= MinimumFrameSearchSize) {
    ID3FrameHeader frame;
    m_pFile->ReadBuffer(&frame, sizeof(frame));
    const uint32_t frameContentSize = frame.GetSize();
    KVX_LOG_VALUE("FrameId", "%.4s", frame.Id);
    KVX_LOG_VALUE("frameContentSize", "%u", frameContentSize);
    if (frame.IsPadding()) {
      KVX_LOG_INFO("padding reached in ID3v2 tag");
      break;
    }
    // Checked before the size is used: a frame that claims more than the tag holds ends the
    // search, so nothing behind the tag is taken for a frame.
    const uint64_t frameSize = sizeof(frame) + static_cast<uint64_t>(frameContentSize);
    if (frameSize > remainingHeaderContentSize) {
      KVX_LOG_ERROR("", "frame runs past the end of the ID3v2 tag");
      break;
    }
    // The exact size is required before the content is read into the fixed structure; PRIV frames
    // of other sizes are skipped like any other frame.
    if (frame.HasId("PRIV") && frameContentSize == sizeof(DictationPrivFrame)) {
      DictationPrivFrame content;
      m_pFile->ReadBuffer(&content, sizeof(content));
      // A rejected frame has already been read in full, so the file stands at the next frame and
      // the search goes on without a seek.
      if (!content.HasOwnerIdentifier()) {
        KVX_LOG_ERROR("", "invalid self identifier in PRIV frame");
      } else if (content.Version != DictationPrivFrame::SupportedVersion) {
        KVX_LOG_ERROR("", "invalid version in PRIV frame");
      } else {
        KVX_LOG_INFO("DSS headers found in MP3");
        return HeadersOf(content);
      }
    } else {
      m_pFile->SeekForward(frameContentSize);
    }
    // Can't wrap, since larger frames ended the loop above. With a 10-byte frame header, 1000
    // bytes left and 200 bytes of content leave 790.
    remainingHeaderContentSize -= frameSize;
    KVX_LOG_VALUE("remainingHeaderContentSize", "%I64u",
                  static_cast<unsigned long long>(remainingHeaderContentSize));
  }
  return nullptr;
}
