// The simulated bus's drives. The bus has no simulated disks yet: the machine shows no logical
// drives and every drive query fails as for a drive that does not exist.
#include "SimHidBusState.h"

namespace simbus {

namespace {

template <typename T>
T Finish(T value, DWORD error) {
  ::SetLastError(error);
  return value;
}

}  // namespace

DWORD SimHidBus::GetLogicalDrives() { return Finish<DWORD>(0, ERROR_SUCCESS); }

UINT SimHidBus::GetDriveTypeA(LPCSTR) { return DRIVE_NO_ROOT_DIR; }

BOOL SimHidBus::GetDiskFreeSpaceA(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD) {
  return Finish<BOOL>(FALSE, ERROR_PATH_NOT_FOUND);
}

BOOL SimHidBus::GetDiskFreeSpaceExA(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER) {
  return Finish<BOOL>(FALSE, ERROR_PATH_NOT_FOUND);
}

HANDLE SimHidBus::FindFirstFileA(LPCSTR, LPWIN32_FIND_DATAA) {
  return Finish<HANDLE>(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
}

BOOL SimHidBus::FindClose(HANDLE) { return Finish<BOOL>(FALSE, ERROR_INVALID_HANDLE); }

}  // namespace simbus
