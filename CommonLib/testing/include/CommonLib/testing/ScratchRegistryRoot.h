// Test support: a predefined registry key (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER) redirected to
// a scratch key of this process for the lifetime of the object, so settings written by a test
// are seen by the code under test and by nothing else in the Wine prefix, and removed again.
//
// The scratch key has a "Software\Wow6432Node" of its own, so the 32- and 64-bit registry views
// of "SOFTWARE\..." stay apart as they are in the real HKEY_LOCAL_MACHINE.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "CommonLib/testing/RawRegistryValue.h"

namespace kvxtest {

class ScratchRegistryRoot {
 public:
  ScratchRegistryRoot(HKEY root, const wchar_t* suite)
      : m_root(root), m_suiteKey(std::wstring(L"Software\\") + suite) {
    static std::atomic<int> created{0};
    m_path = m_suiteKey + L"\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(created++);
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &m_key, nullptr) != ERROR_SUCCESS) {
      m_key = nullptr;
      return;
    }
    HKEY wow = nullptr;
    if (::RegCreateKeyExW(m_key, L"Software\\Wow6432Node", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &wow, nullptr) == ERROR_SUCCESS) {
      ::RegCloseKey(wow);
    }
    m_overridden = ::RegOverridePredefKey(root, m_key) == ERROR_SUCCESS;
  }
  ~ScratchRegistryRoot() {
    if (m_overridden) ::RegOverridePredefKey(m_root, nullptr);
    if (m_key) ::RegCloseKey(m_key);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, m_suiteKey.c_str());  // only when no other test uses it
  }
  ScratchRegistryRoot(const ScratchRegistryRoot&) = delete;
  ScratchRegistryRoot& operator=(const ScratchRegistryRoot&) = delete;

  bool Overridden() const { return m_overridden; }

  // Writes a value of exactly these bytes below the redirected root, creating the key; false
  // when that failed.
  // view is 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY.
  bool SetValue(const std::wstring& path, const wchar_t* name, DWORD type, const void* data,
                DWORD size, REGSAM view = 0) const {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(m_root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool written = WriteRawValue(key, name, type, data, size);
    ::RegCloseKey(key);
    return written;
  }
  bool SetNumber(const std::wstring& path, const wchar_t* name, DWORD value,
                 REGSAM view = 0) const {
    return SetValue(path, name, REG_DWORD, &value, sizeof(value), view);
  }
  // A REG_SZ with its terminating NUL.
  bool SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text,
               REGSAM view = 0) const {
    return SetValue(path, name, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), view);
  }
  bool CreateKey(const std::wstring& path) const {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(m_root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
      return false;
    }
    ::RegCloseKey(key);
    return true;
  }

 private:
  HKEY m_root;
  std::wstring m_suiteKey;
  std::wstring m_path;
  HKEY m_key = nullptr;
  bool m_overridden = false;
};

}  // namespace kvxtest
