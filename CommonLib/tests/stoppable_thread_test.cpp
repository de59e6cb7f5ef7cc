#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/StoppableThread.h"
#include "LogRecords.h"

namespace {

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

class StoppableThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }
};

TEST_F(StoppableThreadTest, ThreadRunsUntilStoppedAndEndsWithItsResult) {
  StoppableThread thread;
  std::atomic<int> runs{0};
  ASSERT_TRUE(thread.Start([&]() -> DWORD {
    ++runs;
    ::WaitForSingleObject(thread.GetStopEventHandle(), INFINITE);
    return 42;
  }));
  EXPECT_NE(thread.GetStopEventHandle(), nullptr);
  EXPECT_EQ(::WaitForSingleObject(thread.GetThreadHandle(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
  thread.Stop(true);
  DWORD exitCode = 0;
  ASSERT_TRUE(::GetExitCodeThread(thread.GetThreadHandle(), &exitCode));
  EXPECT_EQ(exitCode, 42u);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "StopThreadEvent in StoppableThread::Start="));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "ThreadHandle in StoppableThread::Start="));
  EXPECT_FALSE(kvxtest::LogContains("ERROR", "StoppableThread"));
}

TEST_F(StoppableThreadTest, StopWithoutWaitOnlySetsTheEvent) {
  StoppableThread thread;
  HANDLE proceed = NewEvent();
  ASSERT_TRUE(thread.Start([&]() -> DWORD {
    ::WaitForSingleObject(thread.GetStopEventHandle(), INFINITE);
    ::WaitForSingleObject(proceed, INFINITE);
    return 0;
  }));
  thread.Stop(false);
  EXPECT_EQ(::WaitForSingleObject(thread.GetStopEventHandle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(thread.GetThreadHandle(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
  ::SetEvent(proceed);
  thread.Stop(true);
  EXPECT_EQ(::WaitForSingleObject(thread.GetThreadHandle(), 0), WAIT_OBJECT_0);
  ::CloseHandle(proceed);
}

TEST_F(StoppableThreadTest, BoundedJoinReturnsAfterTimeOutWithTheThreadStillRunning) {
  StoppableThread thread;
  HANDLE proceed = NewEvent();
  ASSERT_TRUE(thread.Start([&]() -> DWORD {
    ::WaitForSingleObject(proceed, INFINITE);  // ignores the stop event
    return 0;
  }));
  thread.Stop(true, 100);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "WaitForSingleObject timeout in StoppableThread::Stop"));
  EXPECT_EQ(::WaitForSingleObject(thread.GetThreadHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ::SetEvent(proceed);
  thread.Stop(true);
  ::CloseHandle(proceed);
}

// The owner gives up on a thread that is still running and destroys its object: the thread must
// still find a valid stop event, and its handle is left open rather than closed under it.
TEST_F(StoppableThreadTest, ThreadOutlivingItsOwnerKeepsItsStopEvent) {
  HANDLE proceed = NewEvent();
  std::atomic<DWORD> laterWait{0xFFFF};
  std::atomic<BOOL> laterSet{FALSE};
  HANDLE threadHandle = nullptr;
  {
    StoppableThread thread;
    ASSERT_TRUE(thread.Start([&](HANDLE stopEvent) -> DWORD {
      ::WaitForSingleObject(proceed, INFINITE);
      laterWait = ::WaitForSingleObject(stopEvent, 0);
      laterSet = ::ResetEvent(stopEvent);
      return 0;
    }));
    threadHandle = thread.GetThreadHandle();
    thread.Stop(true, 50);
  }
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "handle left open"));
  ASSERT_TRUE(IsOpenHandle(threadHandle));
  ::SetEvent(proceed);
  ASSERT_EQ(::WaitForSingleObject(threadHandle, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(laterWait.load(), WAIT_OBJECT_0);  // still set by Stop, still a valid event
  EXPECT_TRUE(laterSet.load());
  ::CloseHandle(threadHandle);
  ::CloseHandle(proceed);
}

TEST_F(StoppableThreadTest, FunctionTakingTheStopEventGetsTheObjectsEvent) {
  StoppableThread thread;
  std::atomic<HANDLE> seen{nullptr};
  ASSERT_TRUE(thread.Start([&](HANDLE stopEvent) -> DWORD {
    seen = stopEvent;
    ::WaitForSingleObject(stopEvent, INFINITE);
    return 7;
  }));
  thread.Stop(true);
  EXPECT_EQ(seen.load(), thread.GetStopEventHandle());
  DWORD exitCode = 0;
  ::GetExitCodeThread(thread.GetThreadHandle(), &exitCode);
  EXPECT_EQ(exitCode, 7u);
}

TEST_F(StoppableThreadTest, DestroyingAStoppedObjectClosesBothHandles) {
  HANDLE threadHandle = nullptr;
  HANDLE stopEvent = nullptr;
  {
    StoppableThread thread;
    ASSERT_TRUE(thread.Start([&]() -> DWORD {
      ::WaitForSingleObject(thread.GetStopEventHandle(), INFINITE);
      return 0;
    }));
    threadHandle = thread.GetThreadHandle();
    stopEvent = thread.GetStopEventHandle();
    thread.Stop(true);
  }
  EXPECT_FALSE(IsOpenHandle(threadHandle));
  EXPECT_FALSE(IsOpenHandle(stopEvent));
  EXPECT_FALSE(kvxtest::LogContains("ERROR", "handle left open"));
}

struct StackCase {
  const char* name;
  SIZE_T requested;
  SIZE_T atLeast;
};

class StoppableThreadStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(StoppableThreadStack, ThreadGetsAtLeastFiveMebibytes) {
  StoppableThread thread;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ASSERT_TRUE(thread.Start(
      [&]() -> DWORD {
        ::GetCurrentThreadStackLimits(&low, &high);
        return 0;
      },
      0, GetParam().requested));
  thread.Stop(true);
  EXPECT_GE(high - low, GetParam().atLeast);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StoppableThreadStack,
    ::testing::Values(StackCase{"Default", 0, StoppableThread::kMinimumStackSize},
                      StackCase{"TwoMebibytes", 0x200000, StoppableThread::kMinimumStackSize},
                      StackCase{"EightMebibytes", 0x800000, 0x800000}),
    [](const auto& info) { return info.param.name; });

TEST_F(StoppableThreadTest, SecondStartIsRefusedWhileRunningAndAfterTheEnd) {
  StoppableThread thread;
  ASSERT_TRUE(thread.Start([&]() -> DWORD {
    ::WaitForSingleObject(thread.GetStopEventHandle(), INFINITE);
    return 0;
  }));
  const HANDLE stopEvent = thread.GetStopEventHandle();
  const HANDLE threadHandle = thread.GetThreadHandle();
  bool secondRan = false;
  EXPECT_FALSE(thread.Start([&]() -> DWORD {
    secondRan = true;
    return 0;
  }));
  EXPECT_EQ(thread.GetStopEventHandle(), stopEvent);
  EXPECT_EQ(thread.GetThreadHandle(), threadHandle);
  EXPECT_EQ(::WaitForSingleObject(stopEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  thread.Stop(true);
  EXPECT_FALSE(thread.Start([&]() -> DWORD {
    secondRan = true;
    return 0;
  }));
  ::Sleep(20);
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(kvxtest::CountLogRecords("ERROR", "Start called again in StoppableThread::Start"), 2);
}

TEST_F(StoppableThreadTest, SuspendedThreadRunsOnlyWhenResumed) {
  StoppableThread thread;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(thread.Start(
      [&]() -> DWORD {
        ran = true;
        return 0;
      },
      CREATE_SUSPENDED));
  ::Sleep(20);
  EXPECT_FALSE(ran);
  ::ResumeThread(thread.GetThreadHandle());
  thread.Stop(true);
  EXPECT_TRUE(ran);
}

TEST_F(StoppableThreadTest, StopOnANeverStartedObjectLogsWhatIsMissing) {
  StoppableThread thread;
  thread.Stop(true);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "_phStopThreadEvent is empty in StoppableThread"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "_phThread is empty in StoppableThread"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "no stop event in StoppableThread::Stop"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "no thread handle in StoppableThread::Stop"));
  EXPECT_EQ(thread.GetStopEventHandle(), nullptr);
  EXPECT_EQ(thread.GetThreadHandle(), nullptr);
}

TEST_F(StoppableThreadTest, LogsUnderTheUsersTag) {
  StoppableThread thread;
  thread.Stop(false);
  EXPECT_TRUE(kvxtest::LogContains("", "no stop event in StoppableThread::Stop"));
  bool tagged = false;
  for (const auto& line : kvxtest::LogLines()) {
    if (line.find("no stop event in StoppableThread::Stop") != std::string::npos) {
      tagged = line.rfind("ERROR|Test.LIB|", 0) == 0;
    }
  }
  EXPECT_TRUE(tagged);
}

}  // namespace
