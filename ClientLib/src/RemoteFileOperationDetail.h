// The transfer contexts of the file-operation client and the helpers its sources share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientLib/RemoteFileOperationClient.h"
#include "CommonLib/HandleHolder.h"
#include "CommonLib/Log.h"
#include "CommonLib/SHA256.h"
#include "RemoteFileOperationHashing.h"

// A listing: built once at its first request, then served from memory chunk by chunk.
struct RemoteFileOperationClient::GetFileListContext : FileOperationContext {
  explicit GetFileListContext(uint64_t transferId) : FileOperationContext(transferId) {}
  std::wstring DriveRoot;
  std::vector<DeviceFileEntry> FileList;
  uint64_t CurrentFileListIndex = 0;
};

// A copy in either direction: the open file and the running hash of the bytes moved so far.
// The hash is made on a thread of its own while the chunks' answers go out (ChunkHasher); the
// file is read and written on the caller's thread only, so every chunk's answer tells what the
// file did for that chunk.
//
// A copy to the device writes a temporary file beside its target and puts it in the target's
// place only when the whole file has come with the right digest: until then the target stays
// as it was, and a transfer that ends any other way (cut off, refused, dropped with the
// context) removes the temporary file.
struct RemoteFileOperationClient::CopyFileFromDeviceOperationContext : FileOperationContext {
  CopyFileFromDeviceOperationContext(uint64_t transferId, bool toDevice, std::wstring path,
                                     std::shared_ptr<RemoteFileOperationFileSystem> fileSystem)
      : FileOperationContext(transferId),
        ToDevice(toDevice),
        Path(std::move(path)),
        FileSystem(std::move(fileSystem)) {}
  // Removes a temporary file that did not take its target's place.
  ~CopyFileFromDeviceOperationContext() override;

  // Copy to the device: closes the temporary file and removes it; nothing after the first call.
  void DiscardTemporaryFile();
  // Copy to the device: closes the temporary file and moves it over the target. On failure the
  // temporary file is removed and the last error is that of the move.
  bool ReplaceTarget();

  const bool ToDevice;
  const std::wstring Path;  // the file read, or the temporary file written
  std::wstring Target;      // copy to the device: the file that the copy replaces
  const std::shared_ptr<RemoteFileOperationFileSystem> FileSystem;
  HandleHolderPtr File;
  RemoteFileOperationDetail::ChunkHasher Hash;
  // Copy to the device: the temporary file exists and is this transfer's to move or remove.
  bool HoldsTemporaryFile = false;
  // Copy to the device: bytes written and hashed; the file holds exactly these.
  uint64_t BytesWritten = 0;
  // Copy to the device: the end chunk was handled (its digest did not match, the digest could
  // not be made, or the copy could not take the target's place), so no chunk can complete
  // this transfer any more.
  bool EndHandled = false;
  // Copy to the device: a failed write could not be taken back, so the file holds bytes the
  // hash does not; the transfer can only fail from here on.
  bool Broken = false;
};

template <typename Context>
std::shared_ptr<Context> RemoteFileOperationClient::GetExistingContext(uint64_t transferId) {
  if (m_ActiveOperationContext && m_ActiveOperationContext->TransferId != transferId) {
    KVX_LOG_ERROR("", "different existing transfer id found");
    KVX_LOG_VALUE("(GetExistingContext) old _pActiveOperationContext->TransferId", "%I64u",
                  m_ActiveOperationContext->TransferId);
    m_ActiveOperationContext.reset();
  }
  return std::dynamic_pointer_cast<Context>(m_ActiveOperationContext);
}

namespace RemoteFileOperationDetail {

// Where an answer keeps its error, and how many characters (NUL included) a message may use.
struct ErrorFields {
  size_t codeOffset;
  size_t textOffset;
  size_t capacity;
};

inline ErrorFields ErrorFieldsOf(
    const RemoteProtocol::HidManagerRemote_GetFileList_BasicResponse&) {
  using Response = RemoteProtocol::HidManagerRemote_GetFileList_BasicResponse;
  return {offsetof(Response, Error.ErrorCode), offsetof(Response, Error.ErrorMessage),
          RemoteFileOperationClient::kBasicListErrorCharacters};
}
inline ErrorFields ErrorFieldsOf(
    const RemoteProtocol::HidManagerRemote_GetFileList_HeaderResponse&) {
  using Response = RemoteProtocol::HidManagerRemote_GetFileList_HeaderResponse;
  return {offsetof(Response, Error.ErrorCode), offsetof(Response, Error.ErrorMessage),
          RemoteFileOperationClient::kHeaderListErrorCharacters};
}
inline ErrorFields ErrorFieldsOf(
    const RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Response&) {
  using Response = RemoteProtocol::HidManagerRemote_CopyFileFromDeviceOpen_Response;
  return {offsetof(Response, Error), offsetof(Response, ErrorMessage),
          RemoteFileOperationClient::kErrorMessageCharacters};
}
inline ErrorFields ErrorFieldsOf(
    const RemoteProtocol::HidManagerRemote_CopyFileFromDeviceReadChunk_Response&) {
  using Response = RemoteProtocol::HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
  return {offsetof(Response, Error.ErrorCode), offsetof(Response, Error.ErrorMessage),
          RemoteFileOperationClient::kReadChunkErrorCharacters};
}
// Also the answer of a delete.
inline ErrorFields ErrorFieldsOf(
    const RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Response&) {
  using Response = RemoteProtocol::HidManagerRemote_CopyFileToDeviceWriteChunk_Response;
  return {offsetof(Response, Error), offsetof(Response, ErrorMessage),
          RemoteFileOperationClient::kErrorMessageCharacters};
}

// Every answer starts zeroed...
template <typename Response>
void ClearResponse(Response& response) {
  std::memset(&response, 0, sizeof(response));
}
// ...but a read chunk, whose data field is nearly all of the record and is overwritten by a
// full chunk: only the fields around it are cleared here, and whatever part of the field the
// outcome leaves unused is cleared by the read.
inline void ClearResponse(RemoteProtocol::HidManagerRemote_CopyFileFromDeviceReadChunk_Response&
                              response) {
  response.Kind = RemoteProtocol::kFileRecordKindData;
  response.ActualDataSize = 0;
}

// Writes a u32 and a wide text into byte positions of a packed record.
void PutU32(uint8_t* where, uint32_t value);
// At most capacity - 1 characters and the NUL; the rest of the field is left as it is (zero).
void PutText(uint8_t* where, size_t capacity, const std::wstring& text);

// The system's text for a Win32 code without its trailing line break; "Win32 error N" when
// the system has none.
std::wstring SystemText(uint32_t code);

// The temporary file of a copy to the device: beside its target (so that taking the target's
// place is a rename on the same volume), named from the transfer id, the process and a serial,
// so that no two copies share one.
std::wstring TemporaryPathBeside(const std::wstring& target, uint64_t transferId);
// Whether a file name is that of such a temporary file, of this process or of an earlier one
// that did not live to remove it. Listings never show them.
bool IsTemporaryFileName(const wchar_t* name);

// The wide text of a name for the log (%S).
inline const wchar_t* Text(const std::wstring& text) { return text.c_str(); }

}  // namespace RemoteFileOperationDetail

template <typename Response>
RemoteFileOperationClient::ErrorTarget RemoteFileOperationClient::StartResponse(
    Response& response, uint64_t transferId) {
  RemoteFileOperationDetail::ClearResponse(response);
  response.TransferId = transferId;
  const RemoteFileOperationDetail::ErrorFields fields =
      RemoteFileOperationDetail::ErrorFieldsOf(response);
  return ErrorAt(&response, fields.codeOffset, fields.textOffset, fields.capacity);
}
