#include "FileInfoLib/WindowsFile.h"

#include <windows.h>
#include <shlwapi.h>

#include "CommonLib/Log.h"
#include "FileInfoLib/OSException.h"

namespace {

[[noreturn]] void ThrowLastError(const char* message) {
  const DWORD code = GetLastError();
  KVX_LOG_ERROR_CODE(code, message);
  throw OSException(code);
}

}  // namespace

std::shared_ptr<File> File::Create(const std::wstring& path) {
  return std::make_shared<WindowsFile>(path);
}

std::wstring WindowsFile::GetExtension() { return PathFindExtensionW(m_path.c_str()); }

void WindowsFile::Open() {
  KVX_TRACE("WindowsFile::Open");
  KVX_LOG_PARAM("path", "%S", m_path.c_str());
  HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError("CreateFile failed in WindowsFile::Open");
  m_phFile = std::make_unique<HandleHolder>(file, [](void* handle) { CloseHandle(handle); });
}

void WindowsFile::SeekTo(int64_t position) {
  LARGE_INTEGER distance;
  distance.QuadPart = position;
  if (!SetFilePointerEx(Handle(), distance, nullptr, FILE_BEGIN)) {
    ThrowLastError("SetFilePointerEx failed in WindowsFile::SeekTo");
  }
}

void WindowsFile::SeekForward(int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(Handle(), distance, nullptr, FILE_CURRENT)) {
    ThrowLastError("SetFilePointerEx failed in WindowsFile::SeekForward");
  }
}

bool WindowsFile::TryReadBuffer(void* buffer, uint32_t size) {
  DWORD read = 0;
  if (!ReadFile(Handle(), buffer, size, &read, nullptr)) {
    ThrowLastError("ReadFile failed in WindowsFile::TryReadBuffer");
  }
  const bool bufferFilled = read == size;
  KVX_LOG_VALUE("bufferFilled", "%s", bufferFilled ? "yes" : "no");
  return bufferFilled;
}
