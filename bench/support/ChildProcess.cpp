#include "BenchSupport/ChildProcess.h"

#include <cstdio>
#include <vector>

#include "kvxusblb/testing/ProcessStart.h"

namespace bench {

std::wstring SelfPath() {
  std::vector<wchar_t> self(MAX_PATH + 1);
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
  return std::wstring(self.data(), length < MAX_PATH ? length : 0);
}

DWORD RunChild(const std::wstring& program, const std::wstring& commandLine, HANDLE output) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output ? output : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h && h != INVALID_HANDLE_VALUE) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
  command.push_back(L'\0');
  PROCESS_INFORMATION process{};
  std::fflush(stdout);
  std::fflush(stderr);
  if (!kvxtest::StartTestProcess(program.c_str(), command.data(), TRUE, 0, nullptr, nullptr,
                                 &startup, &process)) {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", program.c_str(), GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

}  // namespace bench
