// A recorder drive for tests under Wine: a fresh folder of the test's own, mapped as a
// removable drive letter of the Wine prefix ($WINEPREFIX/dosdevices/<letter>: -> folder) through
// Wine's mount manager, and unmapped and removed again at the end. Header-only, for the unit,
// end-to-end and benchmark programs.
//
// Letters are taken from R to Y, the first one the prefix does not use yet; a named mutex keeps
// test programs that run at the same time in one prefix from taking the same letter.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kvxusblb/testing/WineDriveLetter.h"

namespace clientlibtesting {

class ScopedRecorderDrive {
 public:
  ScopedRecorderDrive() { Map(); }
  ~ScopedRecorderDrive() {
    if (m_Letter != 0) kvxtest::DefineWineDriveLetter(m_Letter, nullptr);
    std::error_code ignored;
    if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder, ignored);
  }
  ScopedRecorderDrive(const ScopedRecorderDrive&) = delete;
  ScopedRecorderDrive& operator=(const ScopedRecorderDrive&) = delete;

  bool Ok() const { return m_Letter != 0; }
  const std::string& Error() const { return m_Error; }
  wchar_t Letter() const { return m_Letter; }
  // "R:\" as the device record carries it (narrow) and as the file system sees it (wide).
  std::string NarrowRoot() const { return m_Letter ? std::string{char(m_Letter), ':', '\\'} : ""; }
  std::wstring Root() const { return m_Letter ? std::wstring{m_Letter, L':', L'\\'} : L""; }
  // The backing folder (Windows path): everything outside it is outside the drive.
  const std::wstring& Folder() const { return m_Folder; }
  std::wstring Path(const std::wstring& relative) const { return Root() + relative; }

  // Writes a file below the root (folders created). The file goes through the long-path form,
  // so that names beyond the classic path limit can be made too.
  bool Write(const std::wstring& relative, const std::vector<uint8_t>& bytes) const {
    const size_t slash = relative.find_last_of(L'\\');
    if (slash != std::wstring::npos && !MakeFolder(relative.substr(0, slash))) return false;
    HANDLE file = ::CreateFileW(MakeLong(Path(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok =
        bytes.empty() ||
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
  }
  std::vector<uint8_t> Read(const std::wstring& relative) const {
    std::vector<uint8_t> bytes;
    HANDLE file = ::CreateFileW(MakeLong(Path(relative)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    uint8_t buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
      bytes.insert(bytes.end(), buffer, buffer + read);
    }
    ::CloseHandle(file);
    return bytes;
  }
  bool Exists(const std::wstring& relative) const {
    return ::GetFileAttributesW(MakeLong(Path(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Creates the folder and those above it; true when it exists afterwards.
  bool MakeFolder(const std::wstring& relative) const {
    for (size_t at = 0; at != std::wstring::npos;) {
      at = relative.find(L'\\', at + 1);
      ::CreateDirectoryW(Path(relative.substr(0, at)).c_str(), nullptr);
    }
    const DWORD attributes = ::GetFileAttributesW(Path(relative).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  static std::wstring MakeLong(const std::wstring& path) { return L"\\\\?\\" + path; }

 private:
  void Map() {
    const kvxtest::WineUnixFileNameFn toUnix = kvxtest::WineUnixFileName();
    if (toUnix == nullptr) {
      m_Error = "not running under Wine: no drive letter can be mapped";
      return;
    }
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    m_Folder = std::wstring(temp) + L"kvx-recorder-drive-" +
               std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) +
               L"-" + std::to_wstring(++counter);
    // Process ids come back soon under Wine: a folder a killed run left under this name is
    // emptied, and one that is still there counts as created.
    std::error_code error;
    std::filesystem::remove_all(m_Folder, error);
    std::filesystem::create_directories(m_Folder, error);
    if (!std::filesystem::is_directory(m_Folder, error) ||
        !std::filesystem::is_empty(m_Folder, error)) {
      m_Error = "cannot create the drive folder";
      return;
    }
    char* unixFolder = toUnix(m_Folder.c_str());
    if (unixFolder == nullptr) {
      m_Error = "no Unix path for the drive folder";
      return;
    }
    const std::string unixPath(unixFolder);
    ::HeapFree(::GetProcessHeap(), 0, unixFolder);

    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\KvxTestRecorderDriveLetters");
    if (mutex) ::WaitForSingleObject(mutex, 10000);
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t letter = L'R'; letter <= L'Y'; ++letter) {
      if (used & (1u << (letter - L'A'))) continue;
      if (kvxtest::DefineWineDriveLetter(letter, unixPath.c_str())) {
        m_Letter = letter;
        break;
      }
    }
    if (mutex) {
      ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
    }
    if (m_Letter == 0) m_Error = "no free drive letter from R to Y, or the mount manager refused";
  }

  wchar_t m_Letter = 0;
  std::wstring m_Folder;
  std::string m_Error;
};

}  // namespace clientlibtesting
