#include "CommonLib/ErrorMessage.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "CommonLib/Log.h"

void GetErrorMessage(uint32_t errorCode, wchar_t* buffer, size_t bufferLength) {
  KVX_TRACE("GetErrorMessage");
  if (buffer == nullptr || bufferLength == 0) {
    return;
  }
  buffer[0] = L'\0';
  wchar_t* systemText = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, errorCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&systemText), 0, nullptr);
  if (length == 0 || systemText == nullptr) {
    KVX_LOG_ERROR_CODE(::GetLastError(), "failed to get error message");
    return;
  }
  KVX_LOG_VALUE("ErrorMessage", "%S", systemText);
  const size_t copied = std::min<size_t>(length, bufferLength - 1);
  std::copy(systemText, systemText + copied, buffer);
  buffer[copied] = L'\0';
  ::LocalFree(systemText);
}

std::wstring GetErrorMessage(uint32_t errorCode, size_t maxLength) {
  std::vector<wchar_t> buffer(maxLength + 1, L'\0');
  GetErrorMessage(errorCode, buffer.data(), buffer.size());
  return std::wstring(buffer.data());
}
