// Read access to the values of one registry key, opened on first use with KEY_READ plus the
// extra access bits (for example a 32- or 64-bit registry view) and closed by the destructor.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class Registry {
 public:
  // path is not copied: it must outlive the object (callers pass literals).
  Registry(HKEY root, const wchar_t* path, REGSAM extraAccess = 0);
  ~Registry();

  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  Registry(Registry&& other) noexcept;
  Registry& operator=(Registry&& other) noexcept;

  // HKLM "SOFTWARE\Corvane Zevavu\KRT Client Extension" in the 32-bit registry view.
  static Registry KRTClientExtensionKey();

  // True when the key is open, opening it now when needed.
  bool OpenKey();

  // A REG_SZ value's text up to its first NUL (at most kMaxStringChars characters); the empty
  // text when the key cannot be opened, the value is missing, too large or of another type.
  std::wstring GetString(const std::wstring& valueName);

  // A REG_DWORD value; defaultValue when the key cannot be opened, the value is missing or of
  // another type.
  uint32_t GetNumber(const std::wstring& valueName, uint32_t defaultValue);

  static constexpr DWORD kStringBufferBytes = 2000;
  static constexpr size_t kMaxStringChars = kStringBufferBytes / sizeof(wchar_t);

 private:
  void Close();

  HKEY m_root;
  const wchar_t* m_path;
  HKEY m_key = nullptr;
  REGSAM m_extraAccess;
};
