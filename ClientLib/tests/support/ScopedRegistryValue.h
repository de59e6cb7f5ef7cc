// Sets one value under HKEY_LOCAL_MACHINE in a given registry view for the lifetime of a test
// and deletes it afterwards (the test prefix is the build's own).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace clienttest {

// The constructor writes the value and the destructor deletes it by the same path, name and view.
// A value that existed before is overwritten and not restored, and a key created for the test
// stays behind without the value.
class ScopedRegistryValue {
 public:
  // REG_SZ
  ScopedRegistryValue(const wchar_t* path, const wchar_t* name, const std::wstring& text,
                      REGSAM view)
      : m_Path(path), m_Name(name), m_View(view) {
    // The size is in bytes and counts the terminating NUL, as REG_SZ data requires: "abc" gives (3
    // + 1) * 2 = 8.
    m_Ok = Write(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  // REG_DWORD
  ScopedRegistryValue(const wchar_t* path, const wchar_t* name, uint32_t number, REGSAM view)
      : m_Path(path), m_Name(name), m_View(view) {
    DWORD value = number;
    m_Ok = Write(REG_DWORD, &value, sizeof(value));
  }
  ~ScopedRegistryValue() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_Path.c_str(), 0, KEY_SET_VALUE | m_View, &key) ==
        ERROR_SUCCESS) {
      ::RegDeleteValueW(key, m_Name.c_str());
      ::RegCloseKey(key);
    }
  }
  // Not copyable: a copy's destructor would delete the value while the original is still meant to
  // hold it.
  ScopedRegistryValue(const ScopedRegistryValue&) = delete;
  ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

  bool Ok() const { return m_Ok; }

 private:
  bool Write(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // Opens the key or creates it when missing. Writing under HKEY_LOCAL_MACHINE normally needs
    // elevated rights; a refusal shows only as Ok() == false.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_Path.c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE | m_View, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    bool ok = ::RegSetValueExW(key, m_Name.c_str(), 0, type, static_cast<const BYTE*>(data),
                               size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return ok;
  }

  std::wstring m_Path;
  std::wstring m_Name;
  REGSAM m_View;
  bool m_Ok = false;
};

constexpr const wchar_t* kKrtClientExtensionPath = L"SOFTWARE\\Corvane Zevavu\\KRT Client Extension";
constexpr const wchar_t* kRedirectionPath = L"SOFTWARE\\Corvane Zevavu\\Redirection";

}  // namespace clienttest
