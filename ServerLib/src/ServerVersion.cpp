#include "ServerLib/ServerVersion.h"

#include <windows.h>

#include "CommonLib/Log.h"
#include "CommonLib/SessionSystem.h"

namespace {
constexpr DWORD kFirstMajor = 10;
constexpr DWORD kFirstBuild = 17763;
}  // namespace

bool IsWindowsServer2019OrLater() {
  KVX_TRACE("IsWindowsServer2019OrLater");
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (SessionSystem().RtlGetVersion(&version) != 0) version = OSVERSIONINFOEXW{};
  if (version.wProductType == VER_NT_WORKSTATION) return false;
  return version.dwMajorVersion >= kFirstMajor && version.dwBuildNumber >= kFirstBuild;
}
