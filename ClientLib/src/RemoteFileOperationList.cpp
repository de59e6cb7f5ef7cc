// Listings of a recorder drive: the list is built at the first request of a transfer and
// then served in chunks of 100 (names only) or 25 (with the dictation headers).
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>

#include "ClientLib/RemoteFileOperationClient.h"
#include "CommonLib/DeviceSubFolders.h"
#include "CommonLib/Log.h"
#include "FileInfoLib/OSException.h"
#include "RemoteFileOperationDetail.h"

using namespace RemoteProtocol;
using RemoteFileOperationDetail::Text;

namespace {

// An error text ends before the count of the entries form, which shares its bytes.
template <typename Response>
constexpr size_t ErrorCharactersBeforeCount() {
  return (offsetof(Response, Data.ActualFileCount) - offsetof(Response, Error.ErrorMessage)) /
         sizeof(char16_t);
}
static_assert(RemoteFileOperationClient::kBasicListErrorCharacters ==
                  ErrorCharactersBeforeCount<HidManagerRemote_GetFileList_BasicResponse>(),
              "the basic list's error text stops before ActualFileCount");
static_assert(RemoteFileOperationClient::kHeaderListErrorCharacters ==
                  ErrorCharactersBeforeCount<HidManagerRemote_GetFileList_HeaderResponse>(),
              "the header list's error text stops before ActualFileCount");

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

uint64_t Join(const FILETIME& time) { return Join(time.dwHighDateTime, time.dwLowDateTime); }

// Writes a name into the 260-character name field at the start of an entry (which is zero),
// with its NUL; the caller made sure it fits.
template <typename Entry>
void PutName(Entry& entry, const std::wstring& text) {
  static_assert(offsetof(Entry, FileName) == 0, "the name leads every entry");
  RemoteFileOperationDetail::PutText(reinterpret_cast<uint8_t*>(&entry), kFileNameCapacity, text);
}

// Scoped FindClose through the seam.
class FindHandle {
 public:
  FindHandle(RemoteFileOperationFileSystem& fileSystem, HANDLE handle)
      : m_FileSystem(fileSystem), m_Handle(handle) {}
  ~FindHandle() {
    if (m_Handle != INVALID_HANDLE_VALUE) m_FileSystem.FindClose(m_Handle);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

 private:
  RemoteFileOperationFileSystem& m_FileSystem;
  HANDLE m_Handle;
};

}  // namespace

RemoteFileOperationClient::GetNextFilesResult RemoteFileOperationClient::GetNextFiles(
    uint64_t transferId, uint32_t hidDevId, size_t maxFileCount, bool withOlympusFolders,
    const ErrorTarget& error) {
  KVX_TRACE("RemoteFileOperationClient::GetNextFiles");
  KVX_LOG_PARAM("transferId", "%I64u", transferId);
  KVX_LOG_PARAM("maxFileCount", "%I64u", static_cast<uint64_t>(maxFileCount));
  KVX_LOG_PARAM("withOlympusFolders", "%s", withOlympusFolders ? "true" : "false");

  GetNextFilesResult result;
  std::shared_ptr<GetFileListContext> context = GetExistingContext<GetFileListContext>(transferId);
  if (context) {
    KVX_LOG_INFO("continuing existing search");
  } else {
    KVX_LOG_INFO("starting new search");
    auto fresh = std::make_shared<GetFileListContext>(transferId);
    if (!GetDriveRoot(fresh->DriveRoot, hidDevId, error)) return result;

    std::vector<DeviceFileEntry> deviceFileList;
    for (const std::wstring& folder : GetDeviceSubFolders(withOlympusFolders)) {
      const std::wstring folderPath = fresh->DriveRoot + (folder.empty() ? L"" : folder + L"\\");
      const std::wstring prefix = folder.empty() ? L"" : folder + L"\\";
      const std::wstring pattern = folderPath + L"*";
      KVX_LOG_VALUE("fullFilePath", "%S", Text(pattern));

      WIN32_FIND_DATAW findData;
      std::memset(&findData, 0, sizeof(findData));
      HANDLE find = m_FileSystem->FindFirstFileW(pattern.c_str(), &findData);
      if (find == INVALID_HANDLE_VALUE) {
        const DWORD lastError = ::GetLastError();
        if (lastError == ERROR_PATH_NOT_FOUND && !folder.empty()) {
          KVX_LOG_INFO("sub-folder not found");
          continue;
        }
        KVX_LOG_ERROR_CODE(lastError, "FindFirstFile failed");
        AnswerSystemError(error, lastError, folderPath);
        return result;
      }
      FindHandle closer(*m_FileSystem, find);
      do {
        if ((findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        findData.cFileName[MAX_PATH - 1] = L'\0';
        if (RemoteFileOperationDetail::IsTemporaryFileName(findData.cFileName)) {
          // A copy to the device on its way, or the remains of one whose process died.
          KVX_LOG_VALUE("temporary file skipped", "%S", findData.cFileName);
          continue;
        }
        DeviceFileEntry entry;
        entry.RelativePath = prefix + findData.cFileName;
        entry.FindData = findData;
        if (entry.RelativePath.size() >= kFileNameCapacity) {
          // The remote side could not name it back to us; listing it would only mislead.
          KVX_LOG_VALUE("relative path does not fit its field, file skipped", "%S",
                        Text(entry.RelativePath));
          continue;
        }
        KVX_LOG_VALUE("adding file", "%S", Text(entry.RelativePath));
        deviceFileList.push_back(std::move(entry));
      } while (m_FileSystem->FindNextFileW(find, &findData));
      const DWORD lastError = ::GetLastError();
      if (lastError != ERROR_NO_MORE_FILES) {
        KVX_LOG_ERROR_CODE(lastError, "FindNextFile failed");
        AnswerSystemError(error, lastError, folderPath);
        return result;
      }
      KVX_LOG_VALUE("deviceFileList.size()", "%I64u", static_cast<uint64_t>(deviceFileList.size()));
    }
    fresh->FileList = std::move(deviceFileList);
    fresh->CurrentFileListIndex = 0;
    SetNewContext(fresh);
    context = fresh;
  }

  const uint64_t remaining = context->FileList.size() - context->CurrentFileListIndex;
  const size_t chunkSize = static_cast<size_t>(std::min<uint64_t>(maxFileCount, remaining));
  KVX_LOG_VALUE("pCurrentContext->FileList.size()", "%I64u",
                static_cast<uint64_t>(context->FileList.size()));
  KVX_LOG_VALUE("pCurrentContext->CurrentFileListIndex", "%I64u", context->CurrentFileListIndex);
  KVX_LOG_VALUE("currentChunkSize", "%I64u", static_cast<uint64_t>(chunkSize));
  const DeviceFileEntry* first =
      context->FileList.data() + static_cast<ptrdiff_t>(context->CurrentFileListIndex);
  result.files = {first, first + chunkSize};
  result.driveRoot = context->DriveRoot;
  result.listing = context;
  if (chunkSize < maxFileCount) {
    ClearContext();
  } else {
    context->CurrentFileListIndex += chunkSize;
    KVX_LOG_VALUE("pCurrentContext->CurrentFileListIndex", "%I64u", context->CurrentFileListIndex);
  }
  result.ok = true;
  return result;
}

void RemoteFileOperationClient::GetFileList(const HidManagerRemote_GetFileList_Request& request,
                                            HidManagerRemote_GetFileList_BasicResponse& response) {
  KVX_TRACE("RemoteFileOperationClient::GetFileList");
  const uint64_t transferId = request.TransferId;
  KVX_LOG_PARAM("request.TransferId", "%I64u", transferId);
  const ErrorTarget error = StartResponse(response, transferId);

  GetNextFilesResult next =
      GetNextFiles(transferId, request.hidDevId, kBasicFileListCapacity, false, error);
  if (!next.ok) {
    KVX_LOG_ERROR_CODE(response.Error.ErrorCode, "GetNextFiles failed");
    response.Kind = kFileRecordKindError;
    return;
  }
  response.Kind = kFileRecordKindData;
  uint32_t count = 0;
  for (const DeviceFileEntry& file : next.files) {
    HidManagerRemote_GetFileList_BasicFileInfo& info = response.Data.Entries[count];
    KVX_LOG_VALUE("adding file", "%S", file.FindData.cFileName);
    PutName(info, file.FindData.cFileName);
    info.FileSize = Join(file.FindData.nFileSizeHigh, file.FindData.nFileSizeLow);
    info.LastWriteTime = Join(file.FindData.ftLastWriteTime);
    ++count;
  }
  response.Data.ActualFileCount = count;
  KVX_LOG_INFO("file listing completed");
  KVX_LOG_VALUE("response.Data.ActualFileCount", "%u", count);
}

void RemoteFileOperationClient::GetFileList(const HidManagerRemote_GetFileList_Request& request,
                                            HidManagerRemote_GetFileList_HeaderResponse& response,
                                            bool withOlympusFolders, bool withOlympusDSSHeaders) {
  KVX_TRACE("RemoteFileOperationClient::GetFileList");
  const uint64_t transferId = request.TransferId;
  KVX_LOG_PARAM("request.TransferId", "%I64u", transferId);
  KVX_LOG_PARAM("withOlympusFolders", "%s", withOlympusFolders ? "true" : "false");
  KVX_LOG_PARAM("withOlympusDSSHeaders", "%s", withOlympusDSSHeaders ? "true" : "false");
  const ErrorTarget error = StartResponse(response, transferId);

  GetNextFilesResult next = GetNextFiles(transferId, request.hidDevId, kHeaderFileListCapacity,
                                         withOlympusFolders, error);
  if (!next.ok) {
    KVX_LOG_ERROR_CODE(response.Error.ErrorCode, "GetNextFiles failed");
    response.Kind = kFileRecordKindError;
    return;
  }
  response.Kind = kFileRecordKindData;
  uint32_t count = 0;
  std::wstring fullPath;  // one buffer for every file of the chunk
  for (const DeviceFileEntry& file : next.files) {
    HidManagerRemote_GetFileList_FileInfoWithHeader& info = response.Data.Entries[count];
    ++count;
    KVX_LOG_VALUE("adding file", "%S", Text(file.RelativePath));
    PutName(info, file.RelativePath);
    info.FileSize = Join(file.FindData.nFileSizeHigh, file.FindData.nFileSizeLow);
    info.LastWriteTime = Join(file.FindData.ftLastWriteTime);
    info.CreationTime = Join(file.FindData.ftCreationTime);
    info.PresenceFlags = 0;

    fullPath.assign(next.driveRoot).append(file.RelativePath);
    KVX_LOG_VALUE("currentFileFullPath", "%S", Text(fullPath));
    try {
      std::shared_ptr<DSSHeaders> headers =
          m_FileSystem->ReadHeaders(fullPath, withOlympusDSSHeaders);
      if (!headers || !headers->Header1) {
        KVX_LOG_INFO("no header info for file");
        continue;
      }
      uint16_t flags = 0;
      KVX_LOG_INFO("adding header #1");
      flags |= 0x1;
      std::memcpy(info.Header1, headers->Header1->Bytes, sizeof(info.Header1));
      info.PresenceFlags = flags;
      if (headers->Header2) {
        KVX_LOG_INFO("adding header #2");
        flags |= 0x2;
        std::memcpy(info.Header2, headers->Header2->Bytes, sizeof(info.Header2));
        info.PresenceFlags = flags;
      }
      if (headers->Header3) {
        KVX_LOG_INFO("adding header #3");
        flags |= 0x4;
        std::memcpy(info.Header3, headers->Header3->Bytes, sizeof(info.Header3));
        info.PresenceFlags = flags;
      }
      if (headers->CompressionMode) {
        KVX_LOG_INFO("adding compression mode");
        flags |= 0x8;
        info.CompressionMode = *headers->CompressionMode;
        info.PresenceFlags = flags;
      }
    } catch (const OSException& e) {
      KVX_LOG_ERROR_CODE(e.GetErrorCode(), "Error occurred during reading file info");
      KVX_LOG_VALUE("ErrorMessage", "%S", e.GetMessage());
    } catch (const std::exception& e) {
      KVX_LOG_ERROR(e.what(), "Exception");
    } catch (...) {
      KVX_LOG_ERROR("unknown exception", "Exception");
    }
  }
  response.Data.ActualFileCount = count;
  KVX_LOG_INFO("file listing completed");
  KVX_LOG_VALUE("response.Data.ActualFileCount", "%u", count);
}
