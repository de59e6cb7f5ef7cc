#include "CommonLib/ScopedRegistry.h"

#include "TaggedLog.h"

ScopedRegistry::ScopedRegistry(HKEY root, const std::wstring& path, REGSAM access,
                               const char* logTag)
    : m_logTag(logTag) {
  RegOpenKeyExW(root, path, access);
}

void ScopedRegistry::RegOpenKeyExW(HKEY root, const std::wstring& path, REGSAM access) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(root, path.c_str(), 0, access, &key);
  if (status != ERROR_SUCCESS) {
    if (status != ERROR_FILE_NOT_FOUND) {
      KVX_TAGGED_ERROR_CODE(m_logTag, status, "ScopedRegistry::RegOpenKeyExW");
    }
    key = nullptr;
  }
  ResetOwned(key, &ScopedRegistry::Close);
}

std::optional<std::wstring> ScopedRegistry::RegQueryValueExW(const std::wstring& valueName) const {
  if (!IsValid()) {
    return std::nullopt;
  }
  // One unit more than the value may fill, so the text always ends in a NUL.
  wchar_t buffer[kValueBufferBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = REG_NONE;
  DWORD size = kValueBufferBytes;
  const LSTATUS status = ::RegQueryValueExW(Get(), valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer), &size);
  if (status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) {
    KVX_TAGGED_ERROR_CODE(m_logTag, status, "ScopedRegistry::RegQueryValueExW");
    return std::nullopt;
  }
  if (type != REG_SZ) {
    KVX_TAGGED_ERROR_CODE(m_logTag, type, "ScopedRegistry::RegQueryValueExW/invalid type");
    return std::nullopt;
  }
  return std::wstring(buffer);
}
