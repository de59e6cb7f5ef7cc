// Test support: HKEY_CURRENT_USER redirected to a scratch key of this process for the lifetime
// of the object, so settings written by the code under test never touch the user's own, and
// removed again afterwards.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace kvxtest {

class ScratchUserRegistry {
 public:
  // The scratch key is "Software\<suite>\<process id>-<n>", new for every object.
  explicit ScratchUserRegistry(const char* suite) : m_suiteKey(std::string("Software\\") + suite) {
    static std::atomic<int> created{0};
    m_path = m_suiteKey + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(created++);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &m_key, nullptr) != ERROR_SUCCESS) {
      m_key = nullptr;
      return;
    }
    m_overridden = RegOverridePredefKey(HKEY_CURRENT_USER, m_key) == ERROR_SUCCESS;
  }
  ~ScratchUserRegistry() {
    if (m_overridden) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (m_key) RegCloseKey(m_key);
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, m_suiteKey.c_str());  // only when no other test uses it
  }
  ScratchUserRegistry(const ScratchUserRegistry&) = delete;
  ScratchUserRegistry& operator=(const ScratchUserRegistry&) = delete;

  // Whether HKEY_CURRENT_USER is the scratch key now.
  bool Overridden() const { return m_overridden; }
  // The scratch key itself, what HKEY_CURRENT_USER stands for while overridden.
  HKEY Key() const { return m_key; }

  // A REG_DWORD below the scratch key; -1 when missing or of another type.
  int64_t Number(const std::string& path, const std::string& name) const {
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG error = RegGetValueA(m_key, path.empty() ? nullptr : path.c_str(), name.c_str(),
                              RRF_RT_REG_DWORD, nullptr, &value, &size);
    return error == ERROR_SUCCESS ? static_cast<int64_t>(value) : -1;
  }
  // Writes a REG_DWORD below the scratch key, creating the path; false when that failed.
  bool SetNumber(const std::string& path, const std::string& name, DWORD value) const {
    HKEY key = nullptr;
    if (RegCreateKeyExA(m_key, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    bool written = RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&value),
                                  sizeof(value)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
  }

 private:
  const std::string m_suiteKey;
  std::string m_path;
  HKEY m_key = nullptr;
  bool m_overridden = false;
};

}  // namespace kvxtest
