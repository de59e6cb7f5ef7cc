// A registry key closed with RegCloseKey, for code that opens its keys by ANSI name and logs
// failures with its own texts (ScopedRegistry opens and reads for the server library).
#pragma once

#include <windows.h>

#include "CommonLib/ScopedObject.h"

namespace ScopedRegKeyDetail {
inline void Close(HKEY key) { ::RegCloseKey(key); }
}  // namespace ScopedRegKeyDetail

class ScopedRegKey : public ScopedObject<HKEY, &ScopedRegKeyDetail::Close, 0> {
 public:
  using ScopedObject::ScopedObject;

  // Closes the key held now, then opens parent\name. The system's status; the holder stays
  // empty when it is not ERROR_SUCCESS.
  LONG Open(HKEY parent, const char* name, REGSAM access) {
    Reset();
    HKEY key = nullptr;
    const LONG result = ::RegOpenKeyExA(parent, name, 0, access, &key);
    if (result == ERROR_SUCCESS) Reset(key);
    return result;
  }

  // The same, creating a missing key (non-volatile).
  LONG Create(HKEY parent, const char* name, REGSAM access) {
    Reset();
    HKEY key = nullptr;
    const LONG result = ::RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          access, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) Reset(key);
    return result;
  }
};
