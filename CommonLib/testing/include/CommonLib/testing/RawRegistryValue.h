// Test support: a registry value written with exactly the bytes given. RegSetValueExW adds a
// terminating NUL to a text that lacks one (reading past the caller's data), so values without
// it, as other writers may leave them, are written through NtSetValueKey.
#pragma once

#include <windows.h>

#include <winternl.h>

#include <cwchar>

namespace kvxtest {

inline bool WriteRawValue(HKEY key, const wchar_t* name, DWORD type, const void* data,
                          DWORD size) {
  using SetValueFunction = LONG(WINAPI*)(HANDLE key, UNICODE_STRING * name, ULONG titleIndex,
                                         ULONG type, const void* data, ULONG size);
  static const auto setValue = reinterpret_cast<SetValueFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
  if (!setValue) return false;
  UNICODE_STRING valueName;
  valueName.Buffer = const_cast<wchar_t*>(name);
  valueName.Length = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
  valueName.MaximumLength = valueName.Length;
  return setValue(key, &valueName, 0, type, data, size) == 0;
}

}  // namespace kvxtest
