// Drive letters defined on a folder through Wine's mount manager, for the tests and the engine
// host: under Wine a DefineDosDevice mapping shows in GetLogicalDrives, but the file calls do
// not see it, while the mount manager's dosdevices link serves them.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

namespace kvxtest {

// Wine's translation of a Windows path to a Unix one (the result is freed with HeapFree on the
// process heap); null when not running under Wine.
using WineUnixFileNameFn = char*(CDECL*)(const wchar_t*);
inline WineUnixFileNameFn WineUnixFileName() {
  return reinterpret_cast<WineUnixFileNameFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Defines `letter` ('A'..'Z') as a removable drive on the Unix folder, or removes the letter
// when unixFolder is null. False when the mount manager can't be reached or refuses.
inline bool DefineWineDriveLetter(wchar_t letter, const char* unixFolder) {
  // The mount manager's record for defining a drive letter from a Unix folder.
  struct UnixDriveRecord {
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
  constexpr DWORD kDefineUnixDrive =
      CTL_CODE(0x6d, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

  HANDLE manager =
      ::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return false;
  const size_t length = unixFolder ? std::strlen(unixFolder) + 1 : 0;
  std::vector<char> buffer(sizeof(UnixDriveRecord) + length, 0);
  auto* record = reinterpret_cast<UnixDriveRecord*>(buffer.data());
  record->size = static_cast<ULONG>(buffer.size());
  record->type = unixFolder ? DRIVE_REMOVABLE : DRIVE_NO_ROOT_DIR;
  record->letter = static_cast<WCHAR>(letter - L'A' + L'a');
  if (unixFolder) {
    record->mountPointOffset = static_cast<USHORT>(sizeof(UnixDriveRecord));
    std::memcpy(buffer.data() + sizeof(UnixDriveRecord), unixFolder, length);
  }
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(manager, kDefineUnixDrive, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                    nullptr);
  ::CloseHandle(manager);
  return ok != FALSE;
}

}  // namespace kvxtest
