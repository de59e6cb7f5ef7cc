#include "ServerLib/Remote/FileOperationAnswers.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "RemoteProtocol/RemoteHidResponse.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "ServerLib/Remote/RemoteResponseReader.h"

namespace ServerRemote {

namespace {

using namespace RemoteProtocol;

constexpr uint32_t kBasicOperations = 0x1;
constexpr uint32_t kListWithHeaders = 0x2;
constexpr uint32_t kListWithFolders = 0x4;
constexpr uint32_t kListWithOtherHeaders = 0x8;
constexpr uint64_t kFeatureFolders = 0x01;
constexpr uint64_t kFeatureOtherHeaders = 0x04;

// Reads a trivially copyable value at an offset of a record known to be long enough.
template <typename T>
T ReadAt(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(T));
  return value;
}

// A wide text of a fixed field: up to its NUL; false when the field has none.
bool ReadFieldText(const uint8_t* field, size_t characters, std::u16string& text) {
  text.clear();
  for (size_t i = 0; i < characters; ++i) {
    const char16_t unit = ReadAt<char16_t>(field, i * sizeof(char16_t));
    if (unit == u'\0') return true;
    text.push_back(unit);
  }
  text.clear();
  return false;
}

// The head, the record's whole size and its transfer id: the checks every answer shares. On
// success `record` points at the record after {id, result}.
FileAnswerHead CheckHead(uint16_t methodId, const uint8_t* data, size_t size, size_t recordSize,
                         uint64_t transferId, const uint8_t*& record) {
  FileAnswerHead head;
  const ResponseVerdict verdict =
      JudgeResponse(methodId, data, size, kMessageHeadSize + recordSize);
  if (verdict.status != 0 || !verdict.takeContent) {
    head.fault = FileAnswerFault::RequestFailed;
    head.status = verdict.status != 0 ? verdict.status : ERR_FAILURE;
    return head;
  }
  record = data + kMessageHeadSize;
  if (ReadAt<uint64_t>(record, 0) != transferId) {
    KVX_LOG_ERROR("", "invalid transfer id in response");
    head.fault = FileAnswerFault::TransferId;
  }
  return head;
}

template <typename Answer>
Answer Failed(Answer answer, FileAnswerFault fault, const char* why) {
  KVX_LOG_ERROR("", why);
  answer.fault = fault;
  return answer;
}

// The error body of a kind-2 listing or read chunk: code, then the message to the record's end.
template <typename Answer>
Answer ReadKindError(Answer answer, const uint8_t* record, size_t codeOffset,
                     size_t messageCharacters) {
  answer.error.code = ReadAt<uint32_t>(record, codeOffset);
  if (!ReadFieldText(record + codeOffset + sizeof(uint32_t), messageCharacters,
                     answer.error.message)) {
    return Failed(answer, FileAnswerFault::Unterminated, "error text without end in response");
  }
  return answer;
}

template <typename Info>
bool ReadEntry(const uint8_t* entry, RemoteFileEntry& out);

template <>
bool ReadEntry<HidManagerRemote_GetFileList_BasicFileInfo>(const uint8_t* entry,
                                                           RemoteFileEntry& out) {
  using Info = HidManagerRemote_GetFileList_BasicFileInfo;
  if (!ReadFieldText(entry + offsetof(Info, FileName), kFileNameCapacity, out.name)) return false;
  out.size = ReadAt<uint64_t>(entry, offsetof(Info, FileSize));
  out.lastWriteTime = ReadAt<uint64_t>(entry, offsetof(Info, LastWriteTime));
  return true;
}

template <>
bool ReadEntry<HidManagerRemote_GetFileList_FileInfoWithHeader>(const uint8_t* entry,
                                                                RemoteFileEntry& out) {
  using Info = HidManagerRemote_GetFileList_FileInfoWithHeader;
  if (!ReadFieldText(entry + offsetof(Info, FileName), kFileNameCapacity, out.name)) return false;
  out.size = ReadAt<uint64_t>(entry, offsetof(Info, FileSize));
  out.lastWriteTime = ReadAt<uint64_t>(entry, offsetof(Info, LastWriteTime));
  out.creationTime = ReadAt<uint64_t>(entry, offsetof(Info, CreationTime));
  out.presenceFlags = ReadAt<uint16_t>(entry, offsetof(Info, PresenceFlags));
  std::memcpy(out.header1.data(), entry + offsetof(Info, Header1), out.header1.size());
  std::memcpy(out.header2.data(), entry + offsetof(Info, Header2), out.header2.size());
  std::memcpy(out.header3.data(), entry + offsetof(Info, Header3), out.header3.size());
  out.compressionMode = ReadAt<uint16_t>(entry, offsetof(Info, CompressionMode));
  return true;
}

template <typename Response>
FileListAnswer DecodeList(uint16_t methodId, const uint8_t* data, size_t size,
                          uint64_t transferId) {
  using Info = std::remove_reference_t<decltype(std::declval<Response>().Data.Entries[0])>;
  FileListAnswer answer;
  const uint8_t* record = nullptr;
  static_cast<FileAnswerHead&>(answer) =
      CheckHead(methodId, data, size, sizeof(Response), transferId, record);
  if (!answer.Ok()) return answer;
  answer.kind = ReadAt<uint8_t>(record, offsetof(Response, Kind));
  if (answer.kind == kFileRecordKindError) {
    return ReadKindError(answer, record, offsetof(Response, Error.ErrorCode),
                         Response::kMessageCapacity);
  }
  if (answer.kind != kFileRecordKindData) {
    KVX_LOG_ERROR_CODE(answer.kind, "invalid response type");
    answer.fault = FileAnswerFault::UnknownKind;
    return answer;
  }
  const uint32_t count = ReadAt<uint32_t>(record, offsetof(Response, Data.ActualFileCount));
  if (count > Response::kEntryCount) {
    return Failed(answer, FileAnswerFault::CountOverCapacity, "file count beyond the record");
  }
  answer.entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = record + offsetof(Response, Data.Entries) + i * sizeof(Info);
    if (!ReadEntry<Info>(entry, answer.entries[i])) {
      answer.entries.clear();
      return Failed(answer, FileAnswerFault::Unterminated, "file name without end in response");
    }
  }
  return answer;
}

}  // namespace

uint32_t FileOperationsOffered(const ClientProtocolState& state) {
  const int32_t generation = static_cast<int32_t>(state.generation);
  const uint32_t level = state.features.protocolLevel;
  const uint64_t features = state.features.features;
  uint32_t mask = generation >= 2   ? kBasicOperations | kListWithHeaders
                  : generation == 1 ? kBasicOperations
                                    : 0;
  if (level >= 5) return mask | kListWithFolders | kListWithOtherHeaders;
  if (features & kFeatureOtherHeaders) mask |= kListWithOtherHeaders;
  if (level >= 3 || (features & kFeatureFolders)) mask |= kListWithFolders;
  return mask;
}

FileAnswerHead NoAnswer() {
  FileAnswerHead head;
  head.fault = FileAnswerFault::RequestFailed;
  head.status = ERR_FAILURE;
  return head;
}

namespace {

// The status and its text of a record with an `Error` code and an `ErrorMessage` field.
template <typename Response, typename Answer>
Answer ReadStatusError(Answer& answer, const uint8_t* record) {
  answer.error.code = ReadAt<uint32_t>(record, offsetof(Response, Error));
  if (answer.error.code != 0 &&
      !ReadFieldText(record + offsetof(Response, ErrorMessage), kFileErrorMessageCapacity,
                     answer.error.message)) {
    return Failed(answer, FileAnswerFault::Unterminated, "error text without end in response");
  }
  return answer;
}

}  // namespace

FileListAnswer DecodeFileListAnswer(uint16_t methodId, const uint8_t* data, size_t size,
                                    uint64_t transferId) {
  if (methodId == ToWire(HidManagerRemoteMethodId::GetFileList)) {
    return DecodeList<HidManagerRemote_GetFileList_BasicResponse>(methodId, data, size,
                                                                  transferId);
  }
  return DecodeList<HidManagerRemote_GetFileList_HeaderResponse>(methodId, data, size,
                                                                 transferId);
}

FileOpenAnswer DecodeFileOpenAnswer(uint16_t methodId, const uint8_t* data, size_t size,
                                    uint64_t transferId) {
  using Response = HidManagerRemote_CopyFileFromDeviceOpen_Response;
  FileOpenAnswer answer;
  const uint8_t* record = nullptr;
  static_cast<FileAnswerHead&>(answer) =
      CheckHead(methodId, data, size, sizeof(Response), transferId, record);
  if (!answer.Ok()) return answer;
  answer.fileSize = ReadAt<uint64_t>(record, offsetof(Response, FileSize));
  return ReadStatusError<Response>(answer, record);
}

ReadChunkAnswer DecodeReadChunkAnswer(const uint8_t* data, size_t size, uint64_t transferId) {
  using Response = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
  ReadChunkAnswer answer;
  const uint8_t* record = nullptr;
  static_cast<FileAnswerHead&>(answer) =
      CheckHead(ToWire(HidManagerRemoteMethodId::CopyFileFromDeviceReadChunk), data, size,
                sizeof(Response), transferId, record);
  if (!answer.Ok()) return answer;
  answer.kind = ReadAt<uint8_t>(record, offsetof(Response, Kind));
  switch (answer.kind) {
    case kFileRecordKindData: {
      const uint32_t count = ReadAt<uint32_t>(record, offsetof(Response, ActualDataSize));
      if (count > kReadChunkCapacity) {
        return Failed(answer, FileAnswerFault::SizeOverCapacity, "data size beyond the record");
      }
      if (count == 0) {
        return Failed(answer, FileAnswerFault::EmptyData, "invalid response type");
      }
      answer.data = record + offsetof(Response, Data);
      answer.dataSize = count;
      return answer;
    }
    case kFileRecordKindEnd:
      std::memcpy(answer.digest.data(), record + offsetof(Response, Data), answer.digest.size());
      return answer;
    case kFileRecordKindError:
      return ReadKindError(answer, record, offsetof(Response, Error.ErrorCode),
                           sizeof(Response::ErrorBody::ErrorMessage) / sizeof(char16_t));
    default:
      KVX_LOG_ERROR_CODE(answer.kind, "invalid response type");
      answer.fault = FileAnswerFault::UnknownKind;
      return answer;
  }
}

FileStatusAnswer DecodeFileStatusAnswer(uint16_t methodId, const uint8_t* data, size_t size,
                                        uint64_t transferId) {
  using Response = HidManagerRemote_CopyFileToDeviceWriteChunk_Response;
  FileStatusAnswer answer;
  const uint8_t* record = nullptr;
  static_cast<FileAnswerHead&>(answer) =
      CheckHead(methodId, data, size, sizeof(Response), transferId, record);
  if (!answer.Ok()) return answer;
  return ReadStatusError<Response>(answer, record);
}

}  // namespace ServerRemote
