#include "ServerLib/LocalFileOperation.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/DeviceSubFolders.h"
#include "CommonLib/Log.h"
#include "CommonLib/RecorderDrivePath.h"
#include "CommonLib/ScopedHandle2.h"
#include "FileInfoLib/DictationFile.h"
#include "FileInfoLib/DictationFileInfo.h"
#include "FileInfoLib/OSException.h"

namespace {

using FileOperationSteps::PathFromField;
using FileOperationSteps::ProgressBounds;

class ScopedFind : public AutoReleaseObject<void*, 0, -1> {
 public:
  explicit ScopedFind(HANDLE handle) : AutoReleaseObject(handle, true, &ScopedFind::Close) {}

 private:
  static void Close(void* handle) { ::FindClose(handle); }
};

uint64_t Join(DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; }
uint64_t Join(const FILETIME& time) { return Join(time.dwHighDateTime, time.dwLowDateTime); }

// The device record's drive text as a wide text; false when it has no NUL within its field or
// does not convert.
bool DriveTextOf(const _KVXUSB_DeviceInfo& info, std::wstring& text, uint32_t& code) {
  const size_t capacity = sizeof(info.strDeviceData);
  const char* end = static_cast<const char*>(std::memchr(info.strDeviceData, 0, capacity));
  if (end == nullptr) {
    code = RecorderDrivePath::kErrorBadPathName;
    return false;
  }
  const int length = static_cast<int>(end - info.strDeviceData);
  text.clear();
  if (length == 0) return true;
  wchar_t wide[FileOperationSteps::kPathFieldCharacters] = {};
  const int converted = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, info.strDeviceData, length,
                                              wide, FileOperationSteps::kMaxPathCharacters);
  if (converted <= 0) {
    code = ::GetLastError();
    return false;
  }
  text.assign(wide, static_cast<size_t>(converted));
  return true;
}

HANDLE OpenForReading(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateForWriting(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

LocalFileOperation::LocalFileOperation(CHidManagerBase* localManager)
    : m_localManager(localManager) {
  KVX_TRACE("LocalFileOperation::LocalFileOperation");
}

LocalFileOperation::~LocalFileOperation() {
  KVX_TRACE("LocalFileOperation::~LocalFileOperation");
  // No step or delayed raise may reach this object once its members start to go.
  ShutDownEngine();
}

uint32_t LocalFileOperation::QuerySupportedOperations() {
  return BasicFileOperations | FileListWithFileInfo | FileListWithOlympusFolders |
         FileListWithOlympusDSSHeaders;
}

bool LocalFileOperation::Fail(FileOperationKind kind, uint64_t operationId, const char* what,
                              uint32_t code, const std::wstring& detail) {
  KVX_LOG_ERROR_CODE(code, what);
  RaiseError(kind, operationId, code, nullptr, detail.empty() ? nullptr : detail.c_str());
  return false;
}

bool LocalFileOperation::GetDriveRoot(std::wstring& root, uint32_t hidDevId, FileOperationKind kind,
                                      uint64_t operationId) {
  _KVXUSB_DeviceInfo info;
  std::memset(&info, 0, sizeof(info));
  const HidManagerError status =
      m_localManager ? m_localManager->GetDeviceInfoFromId(hidDevId, &info) : ERR_NOT_SUPPORTED;
  if (status != ERR_NONE) {
    RaiseError(kind, operationId, status, L"GetDeviceInfo failed", nullptr);
    return false;
  }
  KVX_LOG_VALUE("deviceInfo.strDeviceData", "%.259s", info.strDeviceData);
  std::wstring text;
  uint32_t code = 0;
  if (!DriveTextOf(info, text, code)) {
    return Fail(kind, operationId, "failed to convert path", code, L"");
  }
  // An empty text would name the current folder, and anything but a drive or share root could
  // reach outside the device.
  const RecorderDrivePath::Result checked = RecorderDrivePath::CheckDriveRoot(text);
  if (!checked.Ok) return Fail(kind, operationId, "no drive of the device", checked.ErrorCode, L"");
  root = checked.Path;
  return true;
}

bool LocalFileOperation::MakePathOnDevice(std::wstring& path, uint32_t hidDevId,
                                          const std::wstring& fileName, FileOperationKind kind,
                                          uint64_t operationId) {
  KVX_TRACE("LocalFileOperation::MakePathOnDevice");
  KVX_LOG_VALUE("fileName", "%ls", fileName.c_str());
  std::wstring root;
  if (!GetDriveRoot(root, hidDevId, kind, operationId)) return false;
  const RecorderDrivePath::Result combined = RecorderDrivePath::Combine(root, fileName);
  if (!combined.Ok) {
    return Fail(kind, operationId, "file name refused", combined.ErrorCode, fileName);
  }
  path = combined.Path;
  KVX_LOG_VALUE("fullFilePath", "%ls", path.c_str());
  return true;
}

bool LocalFileOperation::ExecuteGetFileList(const OperationQueueItem& item) {
  KVX_TRACE("LocalFileOperation::ExecuteGetFileList");
  std::wstring root;
  if (!GetDriveRoot(root, item.HidDevId, FileOperationKind::GetFileList, item.OperationId)) {
    return false;
  }
  std::vector<DeviceFileInfo> list;
  for (const std::wstring& folder : GetDeviceSubFolders(item.WithOlympusFolders)) {
    if (!ScanFolder(list, root, folder, item.OperationId)) return false;
  }
  KVX_LOG_INFO("file listing finished");
  RaiseCompleted(FileOperationKind::GetFileList, item.OperationId, std::move(list));
  return true;
}

bool LocalFileOperation::ScanFolder(std::vector<DeviceFileInfo>& list,
                                    const std::wstring& driveRoot, const std::wstring& folder,
                                    uint64_t operationId) {
  KVX_TRACE("LocalFileOperation::ScanFolder");
  const std::wstring folderPath = folder.empty() ? driveRoot : driveRoot + folder + L"\\";
  const std::wstring filter = folderPath + L"*";
  KVX_LOG_VALUE("findFilterPath", "%ls", filter.c_str());
  if (!FileOperationSteps::FitsPathField(filter)) {
    return Fail(FileOperationKind::GetFileList, operationId, "folder path too long",
                FileOperationSteps::kErrorFileNameTooLong, folder);
  }
  WIN32_FIND_DATAW found;
  ScopedFind search(::FindFirstFileW(filter.c_str(), &found));
  if (!search.IsValid()) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND && !folder.empty()) {
      KVX_LOG_INFO("sub-folder not found");
      return true;
    }
    return Fail(FileOperationKind::GetFileList, operationId, "FindFirstFile failed", code, L"");
  }
  do {
    if (ShouldStop()) return false;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    KVX_LOG_VALUE("currentFoundFile.cFileName", "%ls", found.cFileName);
    DeviceFileInfo entry;
    entry.FileName = folder.empty() ? found.cFileName : folder + L"\\" + found.cFileName;
    entry.FileSize = Join(found.nFileSizeHigh, found.nFileSizeLow);
    entry.LastWriteTime = Join(found.ftLastWriteTime);
    entry.CreationTime = Join(found.ftCreationTime);
    const std::wstring fullPath = folderPath + found.cFileName;
    if (!FileOperationSteps::FitsPathField(fullPath)) {
      return Fail(FileOperationKind::GetFileList, operationId, "file path too long",
                  FileOperationSteps::kErrorFileNameTooLong, entry.FileName);
    }
    KVX_LOG_VALUE("currentFileFullPath", "%ls", fullPath.c_str());
    ReadFileInfo(entry, fullPath);
    list.push_back(std::move(entry));
  } while (::FindNextFileW(search.Get(), &found));
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) {
    return Fail(FileOperationKind::GetFileList, operationId, "FindNextFile failed", code, L"");
  }
  KVX_LOG_VALUE("resultList.size ()", "%u", static_cast<unsigned>(list.size()));
  return true;
}

void LocalFileOperation::ReadFileInfo(DeviceFileInfo& entry, const std::wstring& fullPath) {
  try {
    std::shared_ptr<DSSHeaders> headers = DictationFile::ReadHeaders(fullPath, true);
    if (!headers || !headers->Header1) {
      KVX_LOG_INFO("No header data found");
      return;
    }
    const size_t dot = fullPath.find_last_of(L'.');
    const size_t slash = fullPath.find_last_of(L'\\');
    const std::wstring extension =
        dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)
            ? fullPath.substr(dot)
            : L"";
    const DictationFileInfo info(headers, extension);
    entry.FileInfo.Info = info.GetInfo();
    std::memcpy(entry.FileInfo.Header3Block, info.GetHeader3Block(),
                sizeof(entry.FileInfo.Header3Block));
    entry.FileInfo.Encrypted = info.GetEncryptedFlag();
    entry.HasFileInfo = true;
  } catch (const OSException& e) {
    KVX_LOG_ERROR_CODE(e.GetErrorCode(), "Error occurred during reading file info");
    KVX_LOG_VALUE("ErrorMessage", "%ls", e.GetMessage());
  } catch (const std::exception& e) {
    KVX_LOG_ERROR(e.what(), "Exception");
  } catch (...) {
    KVX_LOG_ERROR("unknown exception", "Exception");
  }
}

bool LocalFileOperation::CopyChunks(void* source, void* target, uint64_t size,
                                    const OperationQueueItem& item,
                                    const std::wstring& sourceDetail,
                                    const std::wstring& targetDetail, ProgressBounds bounds) {
  std::vector<uint8_t> buffer(kChunkBytes);
  uint64_t copied = 0;
  while (!ShouldStop()) {
    DWORD read = 0;
    if (!::ReadFile(source, buffer.data(), kChunkBytes, &read, nullptr)) {
      return Fail(FileOperationKind::Copy, item.OperationId, "error reading source file",
                  ::GetLastError(), sourceDetail);
    }
    if (read == 0) {
      KVX_LOG_INFO("end of file reached");
      return true;
    }
    DWORD written = 0;
    if (!::WriteFile(target, buffer.data(), read, &written, nullptr) || written != read) {
      const DWORD code = ::GetLastError();
      return Fail(FileOperationKind::Copy, item.OperationId, "error writing target file",
                  code != 0 ? code : ERROR_WRITE_FAULT, targetDetail);
    }
    copied += written;
    RaiseProgress(FileOperationKind::Copy, item.OperationId,
                  FileOperationSteps::ProgressWithin(bounds, copied, size));
  }
  return false;
}

bool LocalFileOperation::ExecuteCopyFromDevice(const OperationQueueItem& item) {
  KVX_TRACE("LocalFileOperation::ExecuteCopyFromDevice");
  const std::wstring sourceName = PathFromField(item.SourceFileOnDevice);
  const std::wstring target = PathFromField(item.TargetPathWithFileName);
  KVX_LOG_VALUE("SourceFileOnDevice", "%ls", sourceName.c_str());
  KVX_LOG_VALUE("TargetPathWithFileName", "%ls", target.c_str());
  std::wstring sourcePath;
  if (!MakePathOnDevice(sourcePath, item.HidDevId, sourceName, FileOperationKind::Copy,
                        item.OperationId)) {
    KVX_LOG_ERROR("", "MakePathOnDevice failed");
    return false;
  }
  ScopedHandle2 source(OpenForReading(sourcePath));
  if (!source) {
    return Fail(FileOperationKind::Copy, item.OperationId, "failed to open source file",
                ::GetLastError(), sourceName);
  }
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(source.Get(), &size)) {
    return Fail(FileOperationKind::Copy, item.OperationId, "Failed to get file size",
                ::GetLastError(), sourceName);
  }
  // Created only after the source opened: a missing source leaves an existing target alone.
  ScopedHandle2 targetFile(CreateForWriting(target));
  if (!targetFile) {
    return Fail(FileOperationKind::Copy, item.OperationId, "error creating target file",
                ::GetLastError(), target);
  }
  RaiseProgress(FileOperationKind::Copy, item.OperationId, item.ProgressStart);
  const bool copied =
      CopyChunks(source.Get(), targetFile.Get(), static_cast<uint64_t>(size.QuadPart), item,
                 sourceName, target, {item.ProgressStart, item.ProgressEnd});
  return FinishCopy(copied, item, source, targetFile);
}

bool LocalFileOperation::ExecuteCopyToDevice(const OperationQueueItem& item) {
  KVX_TRACE("LocalFileOperation::ExecuteCopyToDevice");
  const std::wstring source = PathFromField(item.SourcePathWithFileName);
  const std::wstring targetName = PathFromField(item.TargetFileOnDevice);
  KVX_LOG_VALUE("SourcePathWithFileName", "%ls", source.c_str());
  KVX_LOG_VALUE("TargetFileOnDevice", "%ls", targetName.c_str());
  ScopedHandle2 sourceFile(OpenForReading(source));
  if (!sourceFile) {
    return Fail(FileOperationKind::Copy, item.OperationId, "failed to open source file",
                ::GetLastError(), source);
  }
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(sourceFile.Get(), &size)) {
    return Fail(FileOperationKind::Copy, item.OperationId, "Failed to get file size",
                ::GetLastError(), source);
  }
  std::wstring targetPath;
  if (!MakePathOnDevice(targetPath, item.HidDevId, targetName, FileOperationKind::Copy,
                        item.OperationId)) {
    KVX_LOG_ERROR("", "MakePathOnDevice failed");
    return false;
  }
  ScopedHandle2 target(CreateForWriting(targetPath));
  if (!target) {
    return Fail(FileOperationKind::Copy, item.OperationId, "error creating target file",
                ::GetLastError(), targetName);
  }
  RaiseProgress(FileOperationKind::Copy, item.OperationId, 0);
  const bool copied = CopyChunks(sourceFile.Get(), target.Get(),
                                 static_cast<uint64_t>(size.QuadPart), item, source, targetName,
                                 {0, 1});
  return FinishCopy(copied, item, sourceFile, target);
}

// The completion comes only once both files are closed: a host that opens the copy when told
// it is complete must not find it still held open for writing.
bool LocalFileOperation::FinishCopy(bool copied, const OperationQueueItem& item,
                                    ScopedHandle2& source, ScopedHandle2& target) {
  source.Reset();
  target.Reset();
  if (copied && item.IsLastStep) {
    KVX_LOG_INFO("operation completed");
    RaiseCompleted(FileOperationKind::Copy, item.OperationId);
  }
  return copied;
}

bool LocalFileOperation::ExecuteReadFromDevice(const OperationQueueItem& item) {
  KVX_TRACE("LocalFileOperation::ExecuteReadFromDevice");
  const std::wstring sourceName = PathFromField(item.SourceFileOnDevice);
  KVX_LOG_VALUE("SourceFileOnDevice", "%ls", sourceName.c_str());
  std::wstring sourcePath;
  if (!MakePathOnDevice(sourcePath, item.HidDevId, sourceName, FileOperationKind::Read,
                        item.OperationId)) {
    KVX_LOG_ERROR("", "MakePathOnDevice failed");
    return false;
  }
  ScopedHandle2 source(OpenForReading(sourcePath));
  if (!source) {
    return Fail(FileOperationKind::Read, item.OperationId, "failed to open source file",
                ::GetLastError(), sourceName);
  }
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(source.Get(), &size)) {
    return Fail(FileOperationKind::Read, item.OperationId, "Failed to get file size",
                ::GetLastError(), sourceName);
  }
  std::vector<uint8_t> buffer(kChunkBytes);
  uint64_t position = 0;
  while (!ShouldStop()) {
    DWORD read = 0;
    if (!::ReadFile(source.Get(), buffer.data(), kChunkBytes, &read, nullptr)) {
      return Fail(FileOperationKind::Read, item.OperationId, "error reading source file",
                  ::GetLastError(), sourceName);
    }
    if (read == 0) {
      KVX_LOG_INFO("end of file reached");
      if (item.IsLastStep) {
        KVX_LOG_INFO("operation completed");
        RaiseCompleted(FileOperationKind::Read, item.OperationId);
      }
      return true;
    }
    RaiseReadData(item.OperationId, position, buffer.data(), read);
    position += read;
  }
  return false;
}

bool LocalFileOperation::ExecuteDeleteOnDevice(const OperationQueueItem& item) {
  KVX_TRACE("LocalFileOperation::ExecuteDeleteOnDevice");
  const std::wstring name = PathFromField(item.SourceFileOnDevice);
  KVX_LOG_VALUE("SourceFileOnDevice", "%ls", name.c_str());
  RaiseProgress(FileOperationKind::Delete, item.OperationId, item.ProgressStart);
  std::wstring path;
  if (!MakePathOnDevice(path, item.HidDevId, name, FileOperationKind::Delete, item.OperationId)) {
    KVX_LOG_ERROR("", "MakePathOnDevice failed");
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Fail(FileOperationKind::Delete, item.OperationId, "failed to read file attributes",
                ::GetLastError(), name);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) &&
      !::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return Fail(FileOperationKind::Delete, item.OperationId, "failed to set file attributes",
                ::GetLastError(), name);
  }
  if (!::DeleteFileW(path.c_str())) {
    return Fail(FileOperationKind::Delete, item.OperationId, "failed to delete file",
                ::GetLastError(), name);
  }
  RaiseProgress(FileOperationKind::Delete, item.OperationId, item.ProgressEnd);
  if (item.IsLastStep) {
    KVX_LOG_INFO("operation completed");
    RaiseCompleted(FileOperationKind::Delete, item.OperationId);
  }
  return true;
}
