#include "DriveLetterMapping.h"

#include <windows.h>

#include <string>
#include <vector>

#include "kvxusblb/testing/WineDriveLetter.h"

namespace enginehost {
namespace {

// Defines the letter as a removable drive on the Unix folder, or removes it for null.
bool DefineThroughWine(char letter, const char* unixFolder) {
  return kvxtest::DefineWineDriveLetter(static_cast<wchar_t>(letter), unixFolder);
}

std::wstring DeviceName(char letter) { return std::wstring{wchar_t(letter), L':'}; }

std::wstring FullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::string ErrorText(const char* what) {
  return std::string(what) + " failed with error " + std::to_string(GetLastError());
}

}  // namespace

bool DriveLetterInUse(char letter) { return (GetLogicalDrives() & (1u << (letter - 'A'))) != 0; }

std::unique_ptr<MappedDriveLetter> MappedDriveLetter::Map(char letter, const std::wstring& folder,
                                                          std::string& error) {
  if (DriveLetterInUse(letter)) {
    error = std::string("the letter ") + letter + ": is in use";
    return nullptr;
  }
  const std::wstring target = FullPath(folder);
  if (kvxtest::WineUnixFileNameFn toUnix = kvxtest::WineUnixFileName()) {
    char* unixFolder = toUnix(target.c_str());
    if (!unixFolder) {
      error = "no Unix path for the folder";
      return nullptr;
    }
    const bool defined = DefineThroughWine(letter, unixFolder);
    HeapFree(GetProcessHeap(), 0, unixFolder);
    if (!defined) {
      error = ErrorText("defining the letter through Wine's mount manager");
      return nullptr;
    }
    return std::unique_ptr<MappedDriveLetter>(new MappedDriveLetter(letter, target, true));
  }
  if (!DefineDosDeviceW(0, DeviceName(letter).c_str(), target.c_str())) {
    error = ErrorText("DefineDosDevice");
    return nullptr;
  }
  return std::unique_ptr<MappedDriveLetter>(new MappedDriveLetter(letter, target, false));
}

MappedDriveLetter::~MappedDriveLetter() {
  if (m_throughWine) {
    DefineThroughWine(m_letter, nullptr);
  } else {
    DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                     DeviceName(m_letter).c_str(), m_target.c_str());
  }
}

}  // namespace enginehost
