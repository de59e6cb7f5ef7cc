// Copies between the recorder drive and the remote side: opens, chunks of up to 200000 bytes
// from the device and 4900 bytes to it, each direction hashed with SHA-256 as the bytes pass.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "ClientLib/RemoteFileOperationClient.h"
#include "CommonLib/Log.h"
#include "RemoteFileOperationDetail.h"

using namespace RemoteProtocol;
using RemoteFileOperationDetail::Text;

namespace {

constexpr uint32_t kErrorInvalidData = ERROR_INVALID_DATA;  // 13
constexpr uint32_t kErrorHashFailed = 1;
const wchar_t kInvalidTransferId[] = L"INTERNAL ERROR: Invalid transfer id";
const wchar_t kHashFailed[] = L"SHA256 generation failed";
const wchar_t kHashMismatch[] = L"Copy failed: hash mismatch";

using ReadChunkResponse = HidManagerRemote_CopyFileFromDeviceReadChunk_Response;
static_assert(RemoteFileOperationClient::kReadChunkErrorCharacters * sizeof(char16_t) ==
                  offsetof(ReadChunkResponse, ActualDataSize) -
                      offsetof(ReadChunkResponse, Error.ErrorMessage),
              "the read chunk's error text stops before ActualDataSize");

}  // namespace

// ---------------------------------------------------------------------------------------------
// 40 and 46: opens.

void RemoteFileOperationClient::OpenForCopy(
    const HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
    HidManagerRemote_CopyFileFromDeviceOpen_Response& response, bool toDevice) {
  const uint64_t transferId = request.TransferId;
  KVX_LOG_PARAM("request.TransferId", "%I64u", transferId);
  std::memset(&response, 0, sizeof(response));
  response.TransferId = transferId;
  const ErrorTarget error =
      ErrorAt(&response, offsetof(HidManagerRemote_CopyFileFromDeviceOpen_Response, Error),
              offsetof(HidManagerRemote_CopyFileFromDeviceOpen_Response, ErrorMessage),
              kErrorMessageCharacters);

  // A new open ends the transfer in progress, and does so before the file is opened: a copy
  // that the sender abandoned must not keep the file it retries locked against it.
  ClearContext();

  std::wstring path;
  if (!MakePathOnDevice(path, request.hidDevId, request.FileName, kFileNameCapacity, error)) {
    KVX_LOG_ERROR("", "MakePathOnDevice failed");
    return;
  }

  HANDLE file = toDevice ? m_FileSystem->CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL)
                         : m_FileSystem->CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "failed to open file");
    AnswerSystemError(error, lastError, path);
    return;
  }
  auto context = std::make_shared<CopyFileFromDeviceOperationContext>(transferId, toDevice, path);
  std::shared_ptr<RemoteFileOperationFileSystem> fileSystem = m_FileSystem;
  context->File = std::make_unique<HandleHolder>(
      file, [fileSystem](void* handle) { fileSystem->CloseHandle(handle); });

  if (!toDevice) {
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (!m_FileSystem->GetFileSizeEx(file, &size)) {
      const DWORD lastError = ::GetLastError();
      KVX_LOG_ERROR_CODE(lastError, "Failed to get file size");
      AnswerSystemError(error, lastError, path);
      return;  // the context goes, and the file with it
    }
    response.FileSize = static_cast<uint64_t>(size.QuadPart);
    KVX_LOG_VALUE("fileSize", "%I64u", static_cast<uint64_t>(size.QuadPart));
  }
  // Opening the hash now lets an empty file end with the digest of no bytes.
  if (!context->Hash.Update(nullptr, 0)) {
    KVX_LOG_ERROR("", "SHA256 failed");
    Answer(error, kErrorHashFailed, kHashFailed);
    return;
  }
  SetNewContext(context);
}

void RemoteFileOperationClient::CopyFileFromDeviceOpen(
    const HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
    HidManagerRemote_CopyFileFromDeviceOpen_Response& response) {
  KVX_TRACE("RemoteFileOperationClient::CopyFileFromDeviceOpen");
  OpenForCopy(request, response, false);
}

void RemoteFileOperationClient::CopyFileToDeviceOpen(
    const HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
    HidManagerRemote_CopyFileFromDeviceOpen_Response& response) {
  KVX_TRACE("RemoteFileOperationClient::CopyFileToDeviceOpen");
  OpenForCopy(request, response, true);
}

// ---------------------------------------------------------------------------------------------
// 41: one chunk from the device.

void RemoteFileOperationClient::CopyFileFromDeviceReadChunk(
    uint64_t transferId, HidManagerRemote_CopyFileFromDeviceReadChunk_Response& response) {
  KVX_TRACE("RemoteFileOperationClient::CopyFileFromDeviceReadChunk");
  KVX_LOG_PARAM("requestTransferId", "%I64u", transferId);
  // The data field is nearly all of the record and a full chunk overwrites it, so only the
  // fields around it are cleared here; whatever part of the field the outcome leaves unused is
  // cleared below.
  response.TransferId = transferId;
  response.Kind = kFileRecordKindData;
  response.ActualDataSize = 0;
  const ErrorTarget error = ErrorAt(
      &response, offsetof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response, Error.ErrorCode),
      offsetof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response, Error.ErrorMessage),
      kReadChunkErrorCharacters);

  auto context = GetExistingContext<CopyFileFromDeviceOperationContext>(transferId);
  if (!context || context->ToDevice) {
    KVX_LOG_ERROR_CODE(kErrorInvalidData, "invalid transfer id");
    std::memset(response.Data, 0, sizeof(response.Data));
    response.Kind = kFileRecordKindError;
    Answer(error, kErrorInvalidData, kInvalidTransferId);
    return;
  }

  DWORD bytesRead = 0;
  if (!m_FileSystem->ReadFile(HandleOf(context->File), response.Data, kReadChunkCapacity,
                              &bytesRead)) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "failed to read file");
    // Nothing of a failed read goes out, so the error text may use the whole field.
    std::memset(response.Data, 0, sizeof(response.Data));
    response.Kind = kFileRecordKindError;
    AnswerSystemError(error, lastError, context->Path);
    return;
  }
  if (bytesRead > kReadChunkCapacity) bytesRead = kReadChunkCapacity;
  if (!context->Hash.Update(response.Data, bytesRead)) {
    KVX_LOG_ERROR("", "SHA256 failed");
    std::memset(response.Data, 0, sizeof(response.Data));
    response.Kind = kFileRecordKindError;
    Answer(error, kErrorHashFailed, kHashFailed);
    ClearContext();  // no digest can be made for this transfer any more
    return;
  }
  if (bytesRead > 0) {
    std::memset(response.Data + bytesRead, 0, kReadChunkCapacity - bytesRead);
    response.Kind = kFileRecordKindData;
    response.ActualDataSize = bytesRead;
    return;
  }
  KVX_LOG_INFO("end of file reached");
  response.Kind = kFileRecordKindEnd;
  uint8_t digest[SHA256::kDigestSize] = {};
  if (!context->Hash.Finish(digest)) {
    // The receiver compares the digest and reports the mismatch.
    KVX_LOG_ERROR("", "BCryptFinishHash failed");
  }
  std::memcpy(response.Data, digest, sizeof(digest));
  std::memset(response.Data + sizeof(digest), 0, sizeof(response.Data) - sizeof(digest));
  ClearContext();
}

// ---------------------------------------------------------------------------------------------
// 47: one chunk to the device.

void RemoteFileOperationClient::CopyFileToDeviceWriteChunk(
    const HidManagerRemote_CopyFileToDeviceWriteChunk_Request& request,
    HidManagerRemote_CopyFileToDeviceWriteChunk_Response& response) {
  KVX_TRACE("RemoteFileOperationClient::CopyFileToDeviceWriteChunk");
  const uint64_t transferId = request.TransferId;
  KVX_LOG_PARAM("requestTransferId", "%I64u", transferId);
  std::memset(&response, 0, sizeof(response));
  response.TransferId = transferId;
  const ErrorTarget error =
      ErrorAt(&response, offsetof(HidManagerRemote_CopyFileToDeviceWriteChunk_Response, Error),
              offsetof(HidManagerRemote_CopyFileToDeviceWriteChunk_Response, ErrorMessage),
              kErrorMessageCharacters);

  auto context = GetExistingContext<CopyFileFromDeviceOperationContext>(transferId);
  if (!context || !context->ToDevice || context->EndHandled) {
    KVX_LOG_ERROR_CODE(kErrorInvalidData, "invalid transfer id");
    Answer(error, kErrorInvalidData, kInvalidTransferId);
    return;
  }
  if (context->Broken) {
    KVX_LOG_ERROR_CODE(ERROR_WRITE_FAULT, "earlier write could not be taken back");
    KVX_LOG_VALUE("path", "%S", Text(context->Path));
    Answer(error, ERROR_WRITE_FAULT,
           L"Copy failed: an earlier write failed and could not be taken back");
    return;
  }

  if (request.Kind == kFileRecordKindData) {
    const uint32_t dataSize = request.DataSize;
    if (dataSize > kWriteChunkCapacity) {
      KVX_LOG_ERROR_CODE(dataSize, "invalid DataSize");
      Answer(error, kErrorInvalidData,
             L"invalid chunk: DataSize " + std::to_wstring(dataSize) + L" is larger than the " +
                 std::to_wstring(kWriteChunkCapacity) + L"-byte data field; nothing written");
      return;
    }
    DWORD written = 0;
    BOOL ok = m_FileSystem->WriteFile(HandleOf(context->File), request.Data, dataSize, &written);
    if (!ok || written != dataSize) {
      const DWORD lastError = ok ? static_cast<DWORD>(ERROR_DISK_FULL) : ::GetLastError();
      KVX_LOG_ERROR_CODE(lastError, "failed to write file");
      // Take back whatever part of the chunk reached the file, so that the file keeps exactly
      // the hashed bytes and a repeated chunk continues cleanly.
      LARGE_INTEGER position;
      position.QuadPart = static_cast<LONGLONG>(context->BytesWritten);
      if (!m_FileSystem->SetFilePointerEx(HandleOf(context->File), position, FILE_BEGIN) ||
          !m_FileSystem->SetEndOfFile(HandleOf(context->File))) {
        KVX_LOG_ERROR_CODE(::GetLastError(), "failed to take back the failed write");
        context->Broken = true;
      }
      AnswerSystemError(error, lastError, context->Path);
      return;
    }
    if (!context->Hash.Update(request.Data, dataSize)) {
      KVX_LOG_ERROR("", "SHA256 failed");
      Answer(error, kErrorHashFailed, kHashFailed);
      ClearContext();  // no digest can be made for this transfer any more
      return;
    }
    context->BytesWritten += dataSize;
    return;
  }

  if (request.Kind == kFileRecordKindEnd) {
    uint8_t digest[SHA256::kDigestSize] = {};
    context->EndHandled = true;
    if (!context->Hash.Finish(digest)) {
      KVX_LOG_ERROR("", "BCryptFinishHash failed");
      KVX_LOG_ERROR("", "SHA256 failed");
      Answer(error, kErrorHashFailed, kHashFailed);
      return;
    }
    if (std::memcmp(digest, request.Data, sizeof(digest)) != 0) {
      KVX_LOG_ERROR("", "Hash error");
      Answer(error, kErrorInvalidData, kHashMismatch);
      return;  // the transfer stays, and so does the written file
    }
    KVX_LOG_VALUE("bytesWritten", "%I64u", context->BytesWritten);
    ClearContext();
    return;
  }

  KVX_LOG_ERROR_CODE(request.Kind, "invalid request type");
  Answer(error, kErrorInvalidData,
         L"invalid request type " + std::to_wstring(request.Kind) + L"; nothing written");
}
