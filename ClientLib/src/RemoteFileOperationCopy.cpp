// Copies between the recorder drive and the remote side: opens, chunks of up to 200000 bytes
// from the device and 4900 bytes to it, each direction hashed with SHA-256 as the bytes pass.
// The hashing runs beside the answers (ChunkHasher): a chunk's answer goes out while its bytes
// are hashed, and the end chunk waits for the digest of all of them.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

#include "CommonLib/RecorderDrivePath.h"
#include "ClientLib/RemoteFileOperationClient.h"
#include "CommonLib/Log.h"
#include "RemoteFileOperationDetail.h"

using namespace RemoteProtocol;
using RemoteFileOperationDetail::ChunkHasher;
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

namespace RemoteFileOperationDetail {

namespace {

const wchar_t kTemporaryPrefix[] = L"~kvxupload-";
const wchar_t kTemporarySuffix[] = L".tmp";

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

bool EqualIgnoringCase(const wchar_t* text, const wchar_t* lowerCase, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (AsciiLower(text[i]) != lowerCase[i]) return false;
  }
  return true;
}

}  // namespace

std::wstring TemporaryPathBeside(const std::wstring& target, uint64_t transferId) {
  static std::atomic<uint32_t> serial{0};
  const size_t slash = target.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  return folder + kTemporaryPrefix + std::to_wstring(transferId) + L"-" +
         std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial) +
         kTemporarySuffix;
}

bool IsTemporaryFileName(const wchar_t* name) {
  const size_t length = std::wcslen(name);
  const size_t prefix = std::wcslen(kTemporaryPrefix);
  const size_t suffix = std::wcslen(kTemporarySuffix);
  return length >= prefix + suffix && EqualIgnoringCase(name, kTemporaryPrefix, prefix) &&
         EqualIgnoringCase(name + length - suffix, kTemporarySuffix, suffix);
}

}  // namespace RemoteFileOperationDetail

// ---------------------------------------------------------------------------------------------
// The copy context.

RemoteFileOperationClient::CopyFileFromDeviceOperationContext::
    ~CopyFileFromDeviceOperationContext() {
  if (HoldsTemporaryFile) {
    KVX_LOG_VALUE("copy to device ended before it was complete", "%S", Target.c_str());
    DiscardTemporaryFile();
  }
}

void RemoteFileOperationClient::CopyFileFromDeviceOperationContext::DiscardTemporaryFile() {
  File.reset();  // an open file cannot be removed
  if (!HoldsTemporaryFile) return;
  HoldsTemporaryFile = false;
  if (FileSystem->DeleteFileW(Path.c_str())) {
    KVX_LOG_VALUE("temporary file removed", "%S", Path.c_str());
  } else {
    // Listings never show it; what is left is space on the drive.
    KVX_LOG_ERROR_CODE(::GetLastError(), "failed to remove the temporary file");
    KVX_LOG_VALUE("path", "%S", Path.c_str());
  }
}

bool RemoteFileOperationClient::CopyFileFromDeviceOperationContext::ReplaceTarget() {
  File.reset();  // an open file cannot be moved
  if (!FileSystem->MoveFileExW(Path.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD lastError = ::GetLastError();
    DiscardTemporaryFile();
    ::SetLastError(lastError);
    return false;
  }
  HoldsTemporaryFile = false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// 40 and 46: opens.

void RemoteFileOperationClient::OpenForCopy(
    const HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
    HidManagerRemote_CopyFileFromDeviceOpen_Response& response, bool toDevice) {
  const uint64_t transferId = request.TransferId;
  KVX_LOG_PARAM("request.TransferId", "%I64u", transferId);
  const ErrorTarget error = StartResponse(response, transferId);

  // A new open ends the transfer in progress, and does so before the file is opened: a copy
  // that the sender abandoned must not keep the file it retries locked against it.
  ClearContext();

  std::wstring path;
  if (!MakePathOnDevice(path, request.hidDevId, request.FileName, kFileNameCapacity, error)) {
    KVX_LOG_ERROR("", "MakePathOnDevice failed");
    return;
  }
  uint64_t fileSize = 0;  // a copy to the device reports none
  std::shared_ptr<CopyFileFromDeviceOperationContext> context =
      toDevice ? OpenTemporaryFileBeside(path, transferId, error)
               : OpenForReading(path, transferId, error, fileSize);
  if (!context) return;
  response.FileSize = fileSize;
  // Opening the hash now lets an empty file end with the digest of no bytes.
  if (!context->Hash.Open()) {
    KVX_LOG_ERROR("", "SHA256 failed");
    Answer(error, kErrorHashFailed, kHashFailed);
    return;  // the context goes, and its file with it
  }
  SetNewContext(context);
}

std::shared_ptr<RemoteFileOperationClient::CopyFileFromDeviceOperationContext>
RemoteFileOperationClient::OpenForReading(const std::wstring& path, uint64_t transferId,
                                          const ErrorTarget& error, uint64_t& fileSize) {
  HANDLE file = m_FileSystem->CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "failed to open file");
    AnswerSystemError(error, lastError, path);
    return nullptr;
  }
  auto context = std::make_shared<CopyFileFromDeviceOperationContext>(transferId, false, path,
                                                                      m_FileSystem);
  context->File = HoldFile(file);
  LARGE_INTEGER size;
  size.QuadPart = 0;
  if (!m_FileSystem->GetFileSizeEx(file, &size)) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "Failed to get file size");
    AnswerSystemError(error, lastError, path);
    return nullptr;  // the context goes, and the file with it
  }
  fileSize = static_cast<uint64_t>(size.QuadPart);
  KVX_LOG_VALUE("fileSize", "%I64u", fileSize);
  return context;
}

std::shared_ptr<RemoteFileOperationClient::CopyFileFromDeviceOperationContext>
RemoteFileOperationClient::OpenTemporaryFileBeside(const std::wstring& target,
                                                   uint64_t transferId, const ErrorTarget& error) {
  if (!TargetCanBeReplaced(target, error)) return nullptr;
  const std::wstring temporary = RemoteFileOperationDetail::TemporaryPathBeside(target, transferId);
  KVX_LOG_VALUE("temporaryFilePath", "%S", Text(temporary));
  if (temporary.size() > RecorderDrivePath::kMaxPathCharacters) {
    KVX_LOG_ERROR_CODE(ERROR_FILENAME_EXCED_RANGE, "no room for the temporary file's name");
    AnswerSystemError(error, ERROR_FILENAME_EXCED_RANGE, temporary);
    return nullptr;
  }
  HANDLE file = m_FileSystem->CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD lastError = ::GetLastError();
    KVX_LOG_ERROR_CODE(lastError, "failed to open file");
    AnswerSystemError(error, lastError, temporary);
    return nullptr;
  }
  auto context = std::make_shared<CopyFileFromDeviceOperationContext>(transferId, true, temporary,
                                                                      m_FileSystem);
  context->Target = target;
  context->File = HoldFile(file);
  context->HoldsTemporaryFile = true;
  return context;
}

bool RemoteFileOperationClient::TargetCanBeReplaced(const std::wstring& target,
                                                    const ErrorTarget& error) {
  // The target is replaced only at the end of the copy. What keeps a file from being written
  // (a folder of that name, a read-only file, a file that others hold) refuses the open now,
  // as opening the target itself would; a target that does not exist yet is fine.
  HANDLE probe = m_FileSystem->CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (probe != INVALID_HANDLE_VALUE) {
    m_FileSystem->CloseHandle(probe);
    return true;
  }
  const DWORD lastError = ::GetLastError();
  if (lastError == ERROR_FILE_NOT_FOUND) return true;
  KVX_LOG_ERROR_CODE(lastError, "failed to open file");
  AnswerSystemError(error, lastError, target);
  return false;
}

HandleHolderPtr RemoteFileOperationClient::HoldFile(HANDLE file) const {
  std::shared_ptr<RemoteFileOperationFileSystem> fileSystem = m_FileSystem;
  return std::make_unique<HandleHolder>(
      file, [fileSystem](void* handle) { fileSystem->CloseHandle(handle); });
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
  // Clears the fields around the data; the outcome clears what it leaves unused of the data.
  const ErrorTarget error = StartResponse(response, transferId);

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
  const auto answerHashFailed = [&] {
    KVX_LOG_ERROR("", "SHA256 failed");
    std::memset(response.Data, 0, sizeof(response.Data));
    response.Kind = kFileRecordKindError;
    Answer(error, kErrorHashFailed, kHashFailed);
    ClearContext();  // no digest can be made for this transfer any more
  };
  if (bytesRead > 0) {
    if (!context->Hash.Add(response.Data, bytesRead)) {
      answerHashFailed();
      return;
    }
    std::memset(response.Data + bytesRead, 0, kReadChunkCapacity - bytesRead);
    response.Kind = kFileRecordKindData;
    response.ActualDataSize = bytesRead;
    return;
  }
  uint8_t digest[SHA256::kDigestSize] = {};
  const ChunkHasher::Outcome hashed = context->Hash.Finish(digest);
  if (hashed == ChunkHasher::Outcome::kHashFailed) {
    answerHashFailed();
    return;
  }
  KVX_LOG_INFO("end of file reached");
  response.Kind = kFileRecordKindEnd;
  if (hashed == ChunkHasher::Outcome::kFinishFailed) {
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
  const ErrorTarget error = StartResponse(response, transferId);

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

  const auto answerHashFailed = [&] {
    KVX_LOG_ERROR("", "SHA256 failed");
    Answer(error, kErrorHashFailed, kHashFailed);
    ClearContext();  // no digest can be made for this transfer any more
  };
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
        context->DiscardTemporaryFile();  // it can never become the target now
      }
      AnswerSystemError(error, lastError, context->Path);
      return;
    }
    if (!context->Hash.Add(request.Data, dataSize)) {
      answerHashFailed();
      return;
    }
    context->BytesWritten += dataSize;
    return;
  }

  if (request.Kind == kFileRecordKindEnd) {
    uint8_t digest[SHA256::kDigestSize] = {};
    const ChunkHasher::Outcome hashed = context->Hash.Finish(digest);
    if (hashed == ChunkHasher::Outcome::kHashFailed) {
      answerHashFailed();
      return;
    }
    context->EndHandled = true;
    // The transfer stays after a failed end, refusing every further chunk; the copy is gone.
    if (hashed == ChunkHasher::Outcome::kFinishFailed) {
      KVX_LOG_ERROR("", "BCryptFinishHash failed");
      KVX_LOG_ERROR("", "SHA256 failed");
      context->DiscardTemporaryFile();
      Answer(error, kErrorHashFailed, kHashFailed);
      return;
    }
    if (std::memcmp(digest, request.Data, sizeof(digest)) != 0) {
      KVX_LOG_ERROR("", "Hash error");
      context->DiscardTemporaryFile();
      Answer(error, kErrorInvalidData, kHashMismatch);
      return;
    }
    if (!context->ReplaceTarget()) {
      const DWORD lastError = ::GetLastError();
      KVX_LOG_ERROR_CODE(lastError, "failed to put the copy in place of the file");
      AnswerSystemError(error, lastError, context->Target);
      return;
    }
    KVX_LOG_VALUE("bytesWritten", "%I64u", context->BytesWritten);
    ClearContext();
    return;
  }

  KVX_LOG_ERROR_CODE(request.Kind, "invalid request type");
  Answer(error, kErrorInvalidData,
         L"invalid request type " + std::to_wstring(request.Kind) + L"; nothing written");
}
