// hold-mutex: a second process takes the machine-wide command mutex for the session. The tests
// only look at the mutex (no device exchange): held, another waiter times out until the holder
// releases it; abandoned, the next waiter gets it as abandoned; taken already, the command
// fails within its limit.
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
