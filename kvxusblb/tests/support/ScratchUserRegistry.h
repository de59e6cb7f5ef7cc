// Test support: HKEY_CURRENT_USER redirected to a scratch key of this process for the lifetime
// of the object, so device settings written by a test never touch the user's own, and removed
// again afterwards.
#pragma once

#include <windows.h>

#include <string>

class ScratchUserRegistry {
 public:
  explicit ScratchUserRegistry(const char* suite) {
    m_path = std::string("Software\\") + suite + "\\" + std::to_string(GetCurrentProcessId());
    RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &m_key, nullptr);
    m_overridden = RegOverridePredefKey(HKEY_CURRENT_USER, m_key) == ERROR_SUCCESS;
  }
  ~ScratchUserRegistry() {
    if (m_overridden) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(m_key);
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
  }
  ScratchUserRegistry(const ScratchUserRegistry&) = delete;
  ScratchUserRegistry& operator=(const ScratchUserRegistry&) = delete;
  bool Overridden() const { return m_overridden; }

 private:
  std::string m_path;
  HKEY m_key = nullptr;
  bool m_overridden = false;
};
