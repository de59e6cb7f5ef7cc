// The file-system calls of the file operations, forwarded to the system.
#include "ClientLib/RemoteFileOperationFileSystem.h"

#include <vector>

#include "FileInfoLib/DictationFile.h"

std::shared_ptr<RemoteFileOperationFileSystem> RemoteFileOperationFileSystem::Default() {
  static const std::shared_ptr<RemoteFileOperationFileSystem> system =
      std::make_shared<RemoteFileOperationFileSystem>();
  return system;
}

HANDLE RemoteFileOperationFileSystem::CreateFileW(const wchar_t* path, DWORD access, DWORD share,
                                                  DWORD disposition, DWORD attributes) {
  return ::CreateFileW(path, access, share, nullptr, disposition, attributes, nullptr);
}

BOOL RemoteFileOperationFileSystem::GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  return ::GetFileSizeEx(file, size);
}

BOOL RemoteFileOperationFileSystem::ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read) {
  return ::ReadFile(file, buffer, size, read, nullptr);
}

BOOL RemoteFileOperationFileSystem::WriteFile(HANDLE file, const void* buffer, DWORD size,
                                              DWORD* written) {
  return ::WriteFile(file, buffer, size, written, nullptr);
}

BOOL RemoteFileOperationFileSystem::SetFilePointerEx(HANDLE file, LARGE_INTEGER distance,
                                                     DWORD method) {
  return ::SetFilePointerEx(file, distance, nullptr, method);
}

BOOL RemoteFileOperationFileSystem::SetEndOfFile(HANDLE file) { return ::SetEndOfFile(file); }

BOOL RemoteFileOperationFileSystem::CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

HANDLE RemoteFileOperationFileSystem::FindFirstFileW(const wchar_t* pattern,
                                                     WIN32_FIND_DATAW* data) {
  return ::FindFirstFileW(pattern, data);
}

BOOL RemoteFileOperationFileSystem::FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  return ::FindNextFileW(find, data);
}

BOOL RemoteFileOperationFileSystem::FindClose(HANDLE find) { return ::FindClose(find); }

DWORD RemoteFileOperationFileSystem::GetFileAttributesW(const wchar_t* path) {
  return ::GetFileAttributesW(path);
}

BOOL RemoteFileOperationFileSystem::SetFileAttributesW(const wchar_t* path, DWORD attributes) {
  return ::SetFileAttributesW(path, attributes);
}

BOOL RemoteFileOperationFileSystem::DeleteFileW(const wchar_t* path) { return ::DeleteFileW(path); }

BOOL RemoteFileOperationFileSystem::MoveFileExW(const wchar_t* from, const wchar_t* to,
                                                DWORD flags) {
  return ::MoveFileExW(from, to, flags);
}

std::wstring RemoteFileOperationFileSystem::GetFullPathNameW(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

std::shared_ptr<DSSHeaders> RemoteFileOperationFileSystem::ReadHeaders(const std::wstring& path,
                                                                       bool withOlympusDSSHeaders) {
  return DictationFile::ReadHeaders(path, withOlympusDSSHeaders);
}
