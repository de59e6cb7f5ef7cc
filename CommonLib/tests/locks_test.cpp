#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <thread>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/ScopedLocks.h"
#include "LogRecords.h"

namespace {

// True when another thread can take the mutex right now.
bool OtherThreadCanTake(HANDLE mutex) {
  bool taken = false;
  std::thread other([&] {
    const DWORD result = ::WaitForSingleObject(mutex, 0);
    taken = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    if (taken) ::ReleaseMutex(mutex);
  });
  other.join();
  return taken;
}

bool OtherThreadCanEnter(CRITICAL_SECTION* section) {
  bool entered = false;
  std::thread other([&] {
    entered = ::TryEnterCriticalSection(section) != FALSE;
    if (entered) ::LeaveCriticalSection(section);
  });
  other.join();
  return entered;
}

class MutexLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvxtest::ClearLogRecords();
    m_mutex = ::CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(m_mutex, nullptr);
  }
  void TearDown() override { ::CloseHandle(m_mutex); }
  HANDLE m_mutex = nullptr;
};

TEST_F(MutexLockTest, FreeMutexIsLockedConsistentlyAndReleasedAtScopeEnd) {
  {
    ScopedMutexLock lock(m_mutex);
    EXPECT_EQ(lock.GetState(), std::make_pair(true, true));
    EXPECT_FALSE(OtherThreadCanTake(m_mutex));
  }
  EXPECT_TRUE(OtherThreadCanTake(m_mutex));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "mutex lock acquired"));
}

TEST_F(MutexLockTest, MutexAbandonedByItsOwnerIsLockedButNotConsistent) {
  std::thread owner([&] { ASSERT_EQ(::WaitForSingleObject(m_mutex, 0), WAIT_OBJECT_0); });
  owner.join();  // ends without releasing
  {
    ScopedMutexLock lock(m_mutex);
    EXPECT_EQ(lock.GetState(), std::make_pair(true, false));
    EXPECT_FALSE(OtherThreadCanTake(m_mutex));
  }
  EXPECT_TRUE(OtherThreadCanTake(m_mutex));
  EXPECT_TRUE(kvxtest::LogContains("INFO", "mutex lock acquired but in inconsistent state"));
}

TEST_F(MutexLockTest, WaitFailureIsNotLockedAndLogsTheSystemCode) {
  {
    ScopedMutexLock lock(nullptr);
    EXPECT_EQ(lock.GetState(), std::make_pair(false, false));
  }
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", std::to_string(ERROR_INVALID_HANDLE) +
                                                  " mutex lock failed"));
}

TEST(CriticalSectionLock, LeavesTheSectionBeforeCallingOnExit) {
  CriticalSection section;
  int exits = 0;
  bool enterableDuringOnExit = false;
  {
    ScopedCriticalSectionLock lock(section.Get(), [&] {
      ++exits;
      enterableDuringOnExit = OtherThreadCanEnter(section.Get());
    });
    EXPECT_FALSE(OtherThreadCanEnter(section.Get()));
    EXPECT_EQ(exits, 0);
  }
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(enterableDuringOnExit);
}

TEST(CriticalSectionLock, WorksWithoutOnExitAndReentrantly) {
  CriticalSection section;
  {
    ScopedCriticalSectionLock outer(section.Get());
    ScopedCriticalSectionLock inner(section.Get());
    EXPECT_FALSE(OtherThreadCanEnter(section.Get()));
  }
  EXPECT_TRUE(OtherThreadCanEnter(section.Get()));
}

TEST(CriticalSection, ServesStandardLockGuards) {
  CriticalSection section;
  {
    std::lock_guard<CriticalSection> guard(section);
    EXPECT_FALSE(OtherThreadCanEnter(section.Get()));
  }
  std::unique_lock<CriticalSection> lock(section, std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
