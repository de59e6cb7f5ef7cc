/*
 * Wraps Windows calls so that callers get strings: the path of a module, a path with its file name
 * replaced or removed, a special folder with components appended, and the system version. When
 * Windows refuses a path, the failure is logged and an empty string returned; the version call
 * answers with a marker text instead.
 */
#include "CommonLib/WindowsAPI.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "CommonLib/Log.h"

namespace {

constexpr DWORD kPathGrowth = MAX_PATH;
// Longer than any path Windows can hand out; a reader that still fills the buffer is broken.
constexpr DWORD kLongestPath = 0x8000 + kPathGrowth;

// Position just past the last path separator (0 when there is none).
size_t FolderLength(const std::wstring& path) {
  // For "C:\app\x.dll" the last separator is at 6, so the result is 7 and the first 7 characters
  // are the folder with its separator.
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

}  // namespace

std::wstring WindowsAPI::GetModuleFileNameW(HMODULE module, ModuleFileNameFunction read) {
  KVX_TRACE("WindowsAPI::GetModuleFileNameW");
  std::wstring buffer;
  for (DWORD size = kPathGrowth;; size += kPathGrowth) {
    buffer.assign(size, L'\0');
    ::SetLastError(ERROR_SUCCESS);
    // The last error is cleared just before, since a successful read need not set it: an old
    // ERROR_INSUFFICIENT_BUFFER would pass for a cut path.
    const DWORD length = read(module, &buffer[0], size);
    const DWORD error = ::GetLastError();
    if (length == 0) {
      KVX_LOG_ERROR_CODE(error, "GetModuleFileNameW/2");
      return std::wstring();
    }
    // A path that fills the buffer may have been cut: try again with more room.
    if (length >= size || error == ERROR_INSUFFICIENT_BUFFER) {
      // Sizes are multiples of 260 and the limit is 32768 + 260 = 33028, so the last attempt has
      // room for 33280 characters. Without this limit a reader that fills every buffer would keep
      // the loop running forever.
      if (size >= kLongestPath) {
        KVX_LOG_ERROR_CODE(ERROR_INSUFFICIENT_BUFFER, "GetModuleFileNameW/2");
        return std::wstring();
      }
      continue;
    }
    buffer.resize(length);
    break;
  }
  KVX_LOG_VALUE("SDK path", "%S", buffer.c_str());
  return buffer;
}

std::wstring WindowsAPI::ReplaceFileName(const std::wstring& path, const std::wstring& name) {
  return path.substr(0, FolderLength(path)) + name;
}

std::wstring WindowsAPI::RemoveFileNameAndAddTrailingBackslash(const std::wstring& path) {
  // A bare file name has no folder: give nothing rather than a lone backslash (the root).
  return path.substr(0, FolderLength(path));
}

std::wstring WindowsAPI::GetSpecialFolderPath(int folderCsidl,
                                              const std::vector<std::wstring>& components) {
  KVX_TRACE("WindowsAPI::GetSpecialFolderPath");
  wchar_t path[MAX_PATH] = {};
  const HRESULT result = ::SHGetFolderPathW(nullptr, folderCsidl, nullptr, SHGFP_TYPE_CURRENT, path);
  if (FAILED(result)) {
    KVX_LOG_ERROR_CODE(result, "SHGetFolderPathW failed in WindowsAPI::GetSpecialFolderPath");
    return std::wstring();
  }
  for (const auto& component : components) {
    // Appends in place and adds the separator where needed; it fails when the joined path would
    // not fit into MAX_PATH.
    if (!::PathAppendW(path, component.c_str())) {
      KVX_LOG_ERROR_CODE(::GetLastError(), "PathAppendW failed in WindowsAPI::GetSpecialFolderPath");
      return std::wstring();
    }
  }
  if (::PathAddBackslashW(path) == nullptr) {
    KVX_LOG_ERROR_CODE(::GetLastError(),
                       "PathAddBackslashW failed in WindowsAPI::GetSpecialFolderPath");
    return std::wstring();
  }
  return path;
}

std::wstring WindowsAPI::GetFormattedWindowsVersion() {
  KVX_TRACE("WindowsAPI::GetFormattedWindowsVersion");
  static const std::wstring unknown = L"!UNKNOWN!";
  HMODULE ntdll = ::LoadLibraryW(L"ntdll.dll");
  if (ntdll == nullptr) {
    return unknown;
  }
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  std::wstring text = unknown;
  if (rtlGetVersion != nullptr) {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // RtlGetVersion reports the real version, whereas GetVersionExW depends on the application's
    // manifest. Zero is STATUS_SUCCESS; with any other status the text stays the marker.
    if (rtlGetVersion(&version) == 0) {
      text = fmt::format(L"{}.{}.{}", version.dwMajorVersion, version.dwMinorVersion,
                         version.dwBuildNumber);
    }
  }
  ::FreeLibrary(ntdll);
  return text;
}
