// hold-mutex: a second process takes the machine-wide command mutex for the session. The tests
// only look at the mutex (no device exchange): held, another waiter times out until the holder
// releases it; abandoned, the next waiter gets it as abandoned; taken already, the command
// fails within its limit; the holder keeps none of the host's standard handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "EngineHost/testing/HostProcess.h"

namespace {

using enginehosttest::HostOutcome;
using enginehosttest::RunEngineHost;
using enginehosttest::ScriptFile;

constexpr wchar_t kMutexName[] = L"Global\\KVXUSB_CmdMutex";

// The mutex as the device library opens it.
class CommandMutex {
 public:
  CommandMutex()
      : m_handle(CreateMutexExW(nullptr, kMutexName, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE)) {
    EXPECT_NE(nullptr, m_handle) << GetLastError();
  }
  ~CommandMutex() {
    if (m_handle) CloseHandle(m_handle);
  }
  CommandMutex(const CommandMutex&) = delete;
  CommandMutex& operator=(const CommandMutex&) = delete;
  DWORD Wait(DWORD ms) { return WaitForSingleObject(m_handle, ms); }
  bool Release() { return ReleaseMutex(m_handle) != FALSE; }

 private:
  HANDLE m_handle;
};

HostOutcome RunHost(const std::string& script) {
  ScriptFile file(script);
  return RunEngineHost(file.Argument());
}

TEST(EngineHostMutex, AHeldMutexMakesOthersWaitUntilTheHolderReleasesIt) {
  // Long enough that the host has ended well before the holder lets go.
  HostOutcome run = RunHost("hold-mutex 8000\n");
  ASSERT_EQ(0u, run.exitCode) << run.err;
  CommandMutex mutex;
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), mutex.Wait(200));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), mutex.Wait(15000));
  EXPECT_TRUE(mutex.Release());
}

TEST(EngineHostMutex, AnAbandonedMutexGoesToTheNextWaiterAsAbandoned) {
  // Opened first: a named mutex nobody has open any more is gone with its abandonment, so a
  // holder that ended before this test opened it would leave a fresh mutex behind.
  CommandMutex mutex;
  HostOutcome run = RunHost("hold-mutex 100 abandon\n");
  ASSERT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED), mutex.Wait(15000));
  EXPECT_TRUE(mutex.Release());
  // Released as usual, it is an ordinary mutex again.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), mutex.Wait(1000));
  EXPECT_TRUE(mutex.Release());
}

TEST(EngineHostMutex, AMutexThatCannotBeTakenFailsTheLineWithinItsLimit) {
  CommandMutex mutex;
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), mutex.Wait(15000));
  const auto start = std::chrono::steady_clock::now();
  HostOutcome run = RunHost("hold-mutex 100\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(1u, run.exitCode);
  EXPECT_NE(std::string::npos,
            run.err.find("the mutex holder did not take Global\\KVXUSB_CmdMutex within 5 s"))
      << run.err;
  EXPECT_LT(took, std::chrono::seconds(20));
}

// The helper's standard handles are NUL, so whoever reads the host's output to its end (a
// pipeline, a command substitution) is not kept waiting while the helper holds the mutex: the
// host's output pipe ends with the host, seconds before the helper lets go.
TEST(EngineHostMutex, TheHelperKeepsNoneOfTheHostsStandardHandles) {
  ScriptFile script("hold-mutex 6000\n");
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = startup.hStdError = outWrite;
  std::wstring commandLine =
      L"\"" + enginehosttest::BinFolder() + L"EngineHost.exe\" " + script.Argument();
  PROCESS_INFORMATION host{};
  const BOOL started = kvxtest::StartTestProcess(nullptr, &commandLine[0], TRUE, 0, nullptr,
                                                 nullptr, &startup, &host);
  CloseHandle(outWrite);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  ASSERT_TRUE(started) << GetLastError();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(host.hProcess, 30000));
  DWORD exitCode = 99;
  GetExitCodeProcess(host.hProcess, &exitCode);
  EXPECT_EQ(0u, exitCode);
  CloseHandle(host.hThread);
  CloseHandle(host.hProcess);

  // Drained until no write end is left, for at most 3 s after the host's end.
  bool ended = false;
  const ULONGLONG hostEnded = GetTickCount64();
  while (!ended && GetTickCount64() - hostEnded < 3000) {
    DWORD available = 0;
    if (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr)) {
      ended = GetLastError() == ERROR_BROKEN_PIPE;
      break;
    }
    char buffer[256];
    DWORD got = 0;
    if (available == 0) {
      Sleep(20);
    } else if (!ReadFile(outRead, buffer, available < sizeof(buffer) ? available : sizeof(buffer),
                         &got, nullptr)) {
      ended = GetLastError() == ERROR_BROKEN_PIPE;
      break;
    }
  }
  CloseHandle(outRead);
  EXPECT_TRUE(ended) << "the host's output pipe is still open after the host ended";

  // The helper lets go in its time; the tests after this one find the mutex free.
  CommandMutex mutex;
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), mutex.Wait(15000));
  EXPECT_TRUE(mutex.Release());
}

TEST(EngineHostMutex, BadFormsFailTheirLine) {
  for (const char* script : {"hold-mutex\n", "hold-mutex x\n", "hold-mutex 10 forever\n",
                             "hold-mutex 700000\n"}) {
    SCOPED_TRACE(script);
    HostOutcome run = RunHost(script);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("hold-mutex:")) << run.err;
  }
}

}  // namespace
