// A platform library loaded through the session seam, freed through it again.
#pragma once

#include <windows.h>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/SessionSystem.h"

class SessionLibrary : public AutoReleaseObject<HMODULE, 0> {
 public:
  SessionLibrary() = default;
  // Loads the library by name; holds null (the error in GetLastError()) when that fails.
  explicit SessionLibrary(const wchar_t* libraryName)
      : AutoReleaseObject(SessionSystem().LoadLibraryW(libraryName), true, &SessionLibrary::Free) {}
  SessionLibrary(SessionLibrary&&) noexcept = default;
  SessionLibrary& operator=(SessionLibrary&&) noexcept = default;
  ~SessionLibrary() override = default;

  // The address of an export, null (the error in GetLastError()) when the module is not loaded
  // or lacks it.
  FARPROC GetProcAddress(const char* name) const {
    if (!IsValid()) {
      ::SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return SessionSystem().GetProcAddress(Get(), name);
  }

  template <class Function>
  Function GetFunction(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(name)));
  }

 private:
  static void Free(HMODULE module) { SessionSystem().FreeLibrary(module); }
};
