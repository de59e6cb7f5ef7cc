// Scoped module of a library loaded at run time, freed with FreeLibrary.
#pragma once

#include <windows.h>

#include "CommonLib/AutoReleaseObject.h"

class ScopedLibrary : public AutoReleaseObject<HINSTANCE, 0> {
 public:
  ScopedLibrary() = default;
  // Takes the module over.
  explicit ScopedLibrary(HINSTANCE module)
      : AutoReleaseObject(module, true, &ScopedLibrary::Free) {}
  // Loads the library by name with LoadLibraryW; holds null when that fails.
  explicit ScopedLibrary(const wchar_t* libraryName) : ScopedLibrary(::LoadLibraryW(libraryName)) {}
  ScopedLibrary(ScopedLibrary&&) noexcept = default;
  ScopedLibrary& operator=(ScopedLibrary&&) noexcept = default;
  ~ScopedLibrary() override = default;

  // The address of an export, null when the module is not loaded or lacks it.
  FARPROC GetProcAddress(const char* name) const {
    return IsValid() ? ::GetProcAddress(Get(), name) : nullptr;
  }

 private:
  static void Free(HINSTANCE module) { ::FreeLibrary(module); }
};
