// Starts a helper process for a test. Under a loaded wineserver a start now and then fails with
// ERROR_INTERNAL_ERROR (1359) before the program runs; such a start is tried again, any other
// failure is returned at once with its error left in GetLastError.
#pragma once

#include <windows.h>

namespace kvxtest {

inline BOOL StartTestProcess(const wchar_t* application, wchar_t* commandLine,
                             BOOL inheritHandles, DWORD flags, void* environment,
                             const wchar_t* folder, STARTUPINFOW* startup,
                             PROCESS_INFORMATION* process) {
  constexpr int kAttempts = 3;
  BOOL started = FALSE;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    started = ::CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags,
                               environment, folder, startup, process);
    if (started || ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  return started;
}

}  // namespace kvxtest
