// A registry key held for the scope of its object (closed with RegCloseKey), with the reads the
// server library needs. Logs under the tag of the library that uses it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/Log.h"

class ScopedRegistry : public AutoReleaseObject<HKEY, 0> {
 public:
  // Holds no key until RegOpenKeyExW opens one.
  explicit ScopedRegistry(const char* logTag = KVX_LOG_TAG) : m_logTag(logTag) {}
  // Opens root\path with the given access; holds null when the key cannot be opened. A missing
  // key is not an error worth a log record; every other failure is logged with its code.
  ScopedRegistry(HKEY root, const std::wstring& path, REGSAM access,
                 const char* logTag = KVX_LOG_TAG);
  ScopedRegistry(ScopedRegistry&&) noexcept = default;
  ScopedRegistry& operator=(ScopedRegistry&&) noexcept = default;
  ~ScopedRegistry() override = default;

  // Closes the key held now and opens root\path into the holder.
  void RegOpenKeyExW(HKEY root, const std::wstring& path, REGSAM access);

  // The REG_SZ value's text (up to its first NUL, at most 200 characters); nothing when no key
  // is held, the value is missing, larger than kValueBufferBytes, cannot be read or has another
  // type. A value of kValueBufferBytes without a NUL gives its 200 characters.
  std::optional<std::wstring> RegQueryValueExW(const std::wstring& valueName) const;

  // The size of the read buffer in bytes.
  static constexpr DWORD kValueBufferBytes = 400;

 private:
  static void Close(HKEY key) { ::RegCloseKey(key); }

  const char* m_logTag;
};
