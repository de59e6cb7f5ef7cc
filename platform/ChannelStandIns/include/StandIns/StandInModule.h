// Picks a channel-layer stand-in for a test: the folder bin/standins/<folder>/ becomes the DLL
// directory and the stand-in is loaded from it by bare name, so the library under test, which
// loads the same bare name, gets this very module. Freed (and the DLL directory cleared) on
// destruction, so the next test may pick another build of the same DLL.
#pragma once

#include <windows.h>

#include <string>

#include "StandIns/StandInControl.h"

namespace kvxtest {

inline std::wstring StandInFolder(const wchar_t* folder) {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring bin(path, length);
  bin.resize(bin.find_last_of(L'\\'));
  return bin + L"\\standins\\" + folder;
}

class StandInModule {
 public:
  StandInModule(const wchar_t* folder, const wchar_t* dllName)
      : m_module((::SetDllDirectoryW(StandInFolder(folder).c_str()), ::LoadLibraryW(dllName))),
        control(m_module) {
    if (control.Reset) control.Reset();
  }
  ~StandInModule() {
    if (m_module) ::FreeLibrary(m_module);
    ::SetDllDirectoryW(nullptr);
  }

  StandInModule(const StandInModule&) = delete;
  StandInModule& operator=(const StandInModule&) = delete;

  bool Loaded() const { return m_module != nullptr; }

 private:
  HMODULE m_module;

 public:
  StandInControl control;
};

}  // namespace kvxtest
