#include "DriveLetterMapping.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "CommonLib/ScopedHandle2.h"

namespace enginehost {
namespace {

// Wine's mount manager: its record for defining a drive letter from a Unix folder, and the
// control code that takes it.
struct WineUnixDriveRecord {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
constexpr DWORD kWineDefineUnixDrive =
    CTL_CODE(0x6d, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

using WineUnixFileNameFn = char*(CDECL*)(const wchar_t*);

// Wine's translation of a Windows path to a Unix one; null when not running under Wine.
WineUnixFileNameFn WineUnixFileName() {
  return reinterpret_cast<WineUnixFileNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Defines the letter as a removable drive on the Unix folder, or removes it for null.
bool DefineThroughWine(char letter, const char* unixFolder) {
  ScopedHandle2 manager(CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
  if (!manager.IsValid()) return false;
  const size_t length = unixFolder ? std::strlen(unixFolder) + 1 : 0;
  std::vector<char> buffer(sizeof(WineUnixDriveRecord) + length, 0);
  auto* record = reinterpret_cast<WineUnixDriveRecord*>(buffer.data());
  record->size = static_cast<ULONG>(buffer.size());
  record->type = unixFolder ? DRIVE_REMOVABLE : DRIVE_NO_ROOT_DIR;
  record->letter = static_cast<WCHAR>(letter - 'A' + L'a');
  if (unixFolder) {
    record->mountPointOffset = static_cast<USHORT>(sizeof(WineUnixDriveRecord));
    std::memcpy(buffer.data() + sizeof(WineUnixDriveRecord), unixFolder, length);
  }
  DWORD returned = 0;
  return DeviceIoControl(manager.Get(), kWineDefineUnixDrive, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                         nullptr) != FALSE;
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
  if (WineUnixFileNameFn toUnix = WineUnixFileName()) {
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
