#include "BenchSupport/WithoutLogCapture.h"

#include <windows.h>

#include <cwchar>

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

}  // namespace bench
