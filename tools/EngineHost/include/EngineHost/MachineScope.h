// A registry scope of the host's own: HKEY_LOCAL_MACHINE of this process redirected to a key
// below HKEY_CURRENT_USER, so that hosts sharing one prefix (and its registry) read machine
// settings of their own. It must be applied before the plug-in loads: whatever opened a
// machine key earlier keeps the real one. Both registry views open the same key below the
// scope (a value written once is seen by 32-bit and 64-bit readers alike).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/ScopedRegKey.h"

namespace enginehost {

// The key of the scope NAME: HKCU\Software\KvxRegistryScope\NAME.
inline std::wstring RegistryScopeKeyPath(const std::wstring& name) {
  return L"Software\\KvxRegistryScope\\" + name;
}

// One machine value to put into a scope, written "KEY\NAME=dword:NUMBER" or "KEY\NAME=sz:TEXT"
// (KEY below HKEY_LOCAL_MACHINE; NAME may hold blanks; TEXT may be empty).
struct MachineValue {
  std::wstring key;
  std::wstring name;
  DWORD type = REG_NONE;
  uint32_t number = 0;
  std::wstring text;
};

// False, with the reason, for a text of another form.
bool ParseMachineValue(const std::wstring& text, MachineValue& value, std::string& error);

class MachineScope {
 public:
  // keyPath: below HKEY_CURRENT_USER. Nothing happens before Apply.
  explicit MachineScope(std::wstring keyPath);
  // Puts the real HKEY_LOCAL_MACHINE back and removes the scope's key with its values.
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

  // Creates the key (values put there beforehand stay) and redirects HKEY_LOCAL_MACHINE to it.
  bool Apply(std::string& error);
  // Writes the value into the scope (after Apply).
  bool Write(const MachineValue& value, std::string& error);

 private:
  const std::wstring m_path;
  ScopedRegKey m_key;
  bool m_overridden = false;
};

}  // namespace enginehost
