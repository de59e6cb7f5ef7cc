#include "BenchSupport/WithoutLogCapture.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "BenchSupport/ChildProcess.h"

namespace bench {

bool LogCaptureOn() {
  wchar_t value[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"KVXLOG_CAPTURE", value, 8);
  return length != 0 && length < 8 && std::wcscmp(value, L"0") != 0;
}

int RunAgainWithoutLogCapture() {
  if (!LogCaptureOn()) return -1;
  if (!SetEnvironmentVariableW(L"KVXLOG_CAPTURE", L"0")) return -1;
  const std::wstring self = SelfPath();
  if (self.empty()) return -1;
  return static_cast<int>(RunChild(self, GetCommandLineW()));
}

bool ApplyLogLevelOption(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--log-level") {
    SetEnvironmentVariableA("KVXLOG_LEVEL", argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--log-level trace|info|error|off]\n", argv[0]);
    return false;
  }
  return true;
}

std::string LogFileLevel() {
  char level[16] = {};
  if (GetEnvironmentVariableA("KVXLOG_LEVEL", level, sizeof(level)) == 0) return "default";
  return level;
}

}  // namespace bench
