// The test scripts turn the logging library's in-memory record capture on for every program
// they run (KVXLOG_CAPTURE=1), so that tests can read records back. Capture formats and keeps
// every record, trace level included, which the plug-in in production never does. The logging
// library reads its settings once, when the process first logs, so a benchmark that measures
// the production path runs itself once more with capture off and answers what that run
// answers.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace bench {

// Whether this process keeps its log records in memory (the tests' setting).
inline bool LogCaptureOn() {
  wchar_t value[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"KVXLOG_CAPTURE", value, 8);
  return length != 0 && length < 8 && std::wcscmp(value, L"0") != 0;
}

// With capture on: runs this program again, same command line and standard handles, with
// capture off, and returns its exit code. -1 when capture is already off (measure here).
inline int RunAgainWithoutLogCapture() {
  if (!LogCaptureOn()) return -1;
  if (!SetEnvironmentVariableW(L"KVXLOG_CAPTURE", L"0")) return -1;
  std::vector<wchar_t> self(MAX_PATH + 1);
  const DWORD selfLength = GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
  if (selfLength == 0 || selfLength >= MAX_PATH) return -1;
  const std::wstring commandLine = GetCommandLineW();
  std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
  command.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h && h != INVALID_HANDLE_VALUE) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION process{};
  std::fflush(stdout);
  std::fflush(stderr);
  if (!CreateProcessW(self.data(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "cannot run again without log capture (%lu)\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

}  // namespace bench
