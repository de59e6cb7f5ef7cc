// Module paths, path manipulation, special folders and the Windows version as text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class WindowsAPI {
 public:
  // The call that reads a module's path into a buffer (the signature of ::GetModuleFileNameW);
  // replaceable so the buffer growth can be exercised.
  using ModuleFileNameFunction = DWORD (*)(HMODULE module, wchar_t* buffer, DWORD size);

  // The module's full path of any length (null: the process's executable); the empty text on
  // failure.
  static std::wstring GetModuleFileNameW(HMODULE module,
                                         ModuleFileNameFunction read = &::GetModuleFileNameW);

  // The folder of path (its last component removed) with name appended: C:\a\b.dll, c.exe gives
  // C:\a\c.exe.
  static std::wstring ReplaceFileName(const std::wstring& path, const std::wstring& name);

  // The folder of path with a trailing backslash: C:\a\b.dll gives C:\a\.
  static std::wstring RemoveFileNameAndAddTrailingBackslash(const std::wstring& path);

  // The shell folder of the CSIDL with each component appended and a trailing backslash; the
  // empty text on failure.
  static std::wstring GetSpecialFolderPath(int folderCsidl,
                                           const std::vector<std::wstring>& components);

  // "major.minor.build" of the running system, "!UNKNOWN!" when it cannot be read.
  static std::wstring GetFormattedWindowsVersion();
};
