// The file-system calls of the recorder-drive file operations, one virtual forward per Win32
// call. The default forwards to the system; a test derives from it and fails a call (setting
// the last error the way the system would) to show how the client answers.
//
// Every call keeps the Win32 contract: a failure returns the Win32 failure value and leaves its
// code in GetLastError().
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "FileInfoLib/DSSHeaders.h"

class RemoteFileOperationFileSystem {
 public:
  virtual ~RemoteFileOperationFileSystem() = default;

  // The forwards to the system, used when nothing else is given.
  static std::shared_ptr<RemoteFileOperationFileSystem> Default();

  virtual HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                             DWORD attributes);
  virtual BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
  virtual BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read);
  virtual BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written);
  virtual BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, DWORD method);
  virtual BOOL SetEndOfFile(HANDLE file);
  virtual BOOL CloseHandle(HANDLE handle);

  virtual HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* data);
  virtual BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
  virtual BOOL FindClose(HANDLE find);

  virtual DWORD GetFileAttributesW(const wchar_t* path);
  virtual BOOL SetFileAttributesW(const wchar_t* path, DWORD attributes);
  virtual BOOL DeleteFileW(const wchar_t* path);
  virtual BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags);

  // The absolute form of path as the file system will use it (GetFullPathNameW); the empty
  // text on failure (last error set).
  virtual std::wstring GetFullPathNameW(const std::wstring& path);

  // The dictation headers of a file (DictationFile::ReadHeaders); may throw as that does.
  virtual std::shared_ptr<DSSHeaders> ReadHeaders(const std::wstring& path,
                                                  bool withOlympusDSSHeaders);
};
