// Hands arbitrary responses to the decoders of the file-operation answers, as the remote file
// operations read them after each request. Checks that a usable answer never holds more
// entries or data bytes than its record, that every text stops inside its field, that a data
// view lies inside the response, and that a response too short for its record never decodes.
//
// Input: byte 0 picks the method (its low nibble) and whether the expected transfer id is the
// one in the record (bit 0x80) or 7; the rest is one response {id, result, record}.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RemoteProtocol/FileOperationRecords.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "ServerLib/Remote/FileOperationAnswers.h"

namespace {

using namespace RemoteProtocol;
using ServerRemote::FileAnswerFault;

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr uint16_t kMethods[] = {39, 45, 429, 434, 435, 40, 46, 41, 43, 47};
constexpr size_t kHead = 6;

template <typename Answer>
void CheckHead(const Answer& answer, size_t size, size_t recordSize) {
  if (size < kHead + recordSize) Check(!answer.Ok());
  if (answer.fault == FileAnswerFault::RequestFailed) Check(answer.status != 0);
}

void CheckText(const std::u16string& text, size_t capacity) {
  Check(text.size() < capacity);
  Check(text.find(u'\0') == std::u16string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint16_t methodId = kMethods[(data[0] & 0x0F) % (sizeof(kMethods) / sizeof(kMethods[0]))];
  const uint8_t* response = data + 1;
  const size_t length = size - 1;
  uint64_t transferId = 7;
  if ((data[0] & 0x80) && length >= kHead + sizeof(uint64_t)) {
    std::memcpy(&transferId, response + kHead, sizeof(transferId));
  }
  switch (methodId) {
    case 39:
    case 45:
    case 429:
    case 434:
    case 435: {
      const auto answer = ServerRemote::DecodeFileListAnswer(methodId, response, length, transferId);
      const bool basic = methodId == 39;
      CheckHead(answer, length,
                basic ? sizeof(HidManagerRemote_GetFileList_BasicResponse)
                      : sizeof(HidManagerRemote_GetFileList_HeaderResponse));
      if (!answer.Ok()) {
        Check(answer.entries.empty());
        break;
      }
      Check(answer.kind == kFileRecordKindData || answer.kind == kFileRecordKindError);
      Check(answer.entries.size() <= (basic ? kBasicFileListCapacity : kHeaderFileListCapacity));
      for (const auto& entry : answer.entries) CheckText(entry.name, kFileNameCapacity);
      CheckText(answer.error.message, HidManagerRemote_GetFileList_BasicResponse::kMessageCapacity);
      break;
    }
    case 40:
    case 46: {
      const auto answer = ServerRemote::DecodeFileOpenAnswer(methodId, response, length, transferId);
      CheckHead(answer, length, sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Response));
      if (answer.Ok()) CheckText(answer.error.message, kFileErrorMessageCapacity);
      break;
    }
    case 41: {
      const auto answer = ServerRemote::DecodeReadChunkAnswer(response, length, transferId);
      CheckHead(answer, length, sizeof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response));
      if (!answer.Ok()) break;
      if (answer.kind == kFileRecordKindData) {
        Check(answer.dataSize > 0 && answer.dataSize <= kReadChunkCapacity);
        Check(answer.data >= response && answer.data + answer.dataSize <= response + length);
        volatile uint8_t last = answer.data[answer.dataSize - 1];
        (void)last;
      } else {
        Check(answer.kind == kFileRecordKindEnd || answer.kind == kFileRecordKindError);
        Check(answer.dataSize == 0);
      }
      CheckText(answer.error.message, kReadChunkCapacity / 2);
      break;
    }
    default: {
      const auto answer =
          ServerRemote::DecodeFileStatusAnswer(methodId, response, length, transferId);
      CheckHead(answer, length, sizeof(HidManagerRemote_CopyFileToDeviceWriteChunk_Response));
      if (answer.Ok()) CheckText(answer.error.message, kFileErrorMessageCapacity);
      break;
    }
  }
  return 0;
}
