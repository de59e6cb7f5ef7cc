#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/Wait.h"
#include "LogRecords.h"

namespace {

// Three handles: two manual-reset events and a mutex; each case prepares them its own way.
class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvxtest::ClearLogRecords();
    m_handles[0] = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_handles[1] = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_handles[2] = ::CreateMutexW(nullptr, FALSE, nullptr);
    for (HANDLE h : m_handles) ASSERT_NE(h, nullptr);
    // The mutex starts owned by another thread, so it is not signalled for us.
    m_mutexOwner = std::thread([this] {
      ::WaitForSingleObject(m_handles[2], INFINITE);
      m_ownerReady.set_value();
      m_release.get_future().wait();
      if (!m_abandon) ::ReleaseMutex(m_handles[2]);
    });
    m_ownerReady.get_future().wait();
  }
  void TearDown() override {
    ReleaseOwner(false);
    for (HANDLE h : m_handles) ::CloseHandle(h);
  }
  void ReleaseOwner(bool abandon) {
    if (!m_mutexOwner.joinable()) return;
    m_abandon = abandon;
    m_release.set_value();
    m_mutexOwner.join();
  }

  HANDLE m_handles[3] = {};
  std::thread m_mutexOwner;
  std::promise<void> m_ownerReady;
  std::promise<void> m_release;
  bool m_abandon = false;
};

TEST_F(WaitTest, SignalledHandleGivesItsIndex) {
  for (int index : {1, 0}) {
    ::SetEvent(m_handles[index]);
    const Wait::Result result = Wait::ForAnyOfMultipleObjects(3, m_handles, 0);
    EXPECT_TRUE(result.Succeeded);
    EXPECT_EQ(result.Index, index);
  }
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "index=1"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "index=0"));
}

TEST_F(WaitTest, InfiniteWaitReturnsWhenAnotherThreadSignals) {
  std::thread signaller([this] {
    ::Sleep(50);
    ::SetEvent(m_handles[1]);
  });
  const Wait::Result result = Wait::InfiniteForAnyOfMultipleObjects(3, m_handles);
  signaller.join();
  EXPECT_TRUE(result.Succeeded);
  EXPECT_EQ(result.Index, 1);
}

TEST_F(WaitTest, TimeOutGivesMinusTwo) {
  const Wait::Result result = Wait::ForAnyOfMultipleObjects(3, m_handles, 20);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.Index, Wait::kTimeout);
  EXPECT_TRUE(kvxtest::LogContains("INFO", "WAIT_TIMEOUT in Wait::InfiniteForAnyOfMultipleObjects"));
}

TEST_F(WaitTest, AbandonedMutexGivesMinusOneWithItsIndex) {
  ReleaseOwner(true);
  const Wait::Result result = Wait::ForAnyOfMultipleObjects(3, m_handles, 1000);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.Index, Wait::kAbandoned);
  EXPECT_TRUE(kvxtest::LogContains(
      "ERRCODE", "2 unexpected WAIT_ABANDONED in Wait::InfiniteForAnyOfMultipleObjects"));
  ::ReleaseMutex(m_handles[2]);  // the wait made us the owner
}

TEST_F(WaitTest, InvalidHandleGivesMinusThreeWithTheSystemCode) {
  HANDLE handles[2] = {m_handles[0], nullptr};
  const Wait::Result result = Wait::ForAnyOfMultipleObjects(2, handles, 0);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.Index, Wait::kFailed);
  EXPECT_TRUE(kvxtest::LogContains(
      "ERRCODE", std::to_string(ERROR_INVALID_HANDLE) +
                     " WaitForMultipleObjects failed in Wait::InfiniteForAnyOfMultipleObjects"));
}

TEST_F(WaitTest, NoHandlesIsAFailureNotASuccess) {
  const Wait::Result result = Wait::ForAnyOfMultipleObjects(0, m_handles, 0);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.Index, Wait::kFailed);
}

}  // namespace
