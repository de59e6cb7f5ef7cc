// The machine-wide command mutex under Wine: acquire and release (also across threads), reuse of
// the interface's handle, a holder thread that exits holding it (abandoned: acquired, then
// released for the next holder), a time-out with a shortened wait, the access list it is
// created with, and creation or wait failures giving ERR_DEVICE_BUSY.
//
// Uses the real global name: the test takes a CTest resource lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LogRecords.h"
#include "device/command/CmdMutex.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

constexpr DWORD kShortWaitMs = 100;

// Whether another thread (another holder) can take the mutex within `waitMs`.
bool OtherThreadAcquires(DWORD waitMs) {
  bool acquired = false;
  std::thread other([&] {
    ScopedHandle2 handle;
    CmdMutex mutex(&handle, CmdMutex::kName, waitMs);
    acquired = mutex.IsHeld();
  });
  other.join();
  return acquired;
}

TEST(CommandMutex, HeldForTheScopeAndReleasedAfter) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "CommandMutex.HeldForTheScopeAndReleasedAfter");
  ScopedHandle2 handle;
  {
    CmdMutex mutex(&handle);
    EXPECT_TRUE(mutex.IsHeld());
    EXPECT_EQ(mutex.Status(), ERR_NONE);
    EXPECT_FALSE(mutex.WasAbandoned());
    EXPECT_TRUE(handle.IsValid());
    EXPECT_FALSE(OtherThreadAcquires(kShortWaitMs));
    // Reentrant for the holder thread, on the same handle.
    const HANDLE first = handle.Get();
    CmdMutex nested(&handle);
    EXPECT_TRUE(nested.IsHeld());
    EXPECT_EQ(handle.Get(), first);
  }
  EXPECT_TRUE(OtherThreadAcquires(kShortWaitMs));
  EXPECT_TRUE(handle.IsValid());  // kept for the next exchange
}

TEST(CommandMutex, AWaitingHolderGetsTheMutexOnRelease) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "CommandMutex.AWaitingHolderGetsTheMutexOnRelease");
  ScopedHandle2 handle;
  auto mutex = std::make_unique<CmdMutex>(&handle);
  ASSERT_TRUE(mutex->IsHeld());
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    ScopedHandle2 own;
    CmdMutex waiting(&own, CmdMutex::kName, 10000);
    acquired = waiting.IsHeld();
  });
  Sleep(200);
  EXPECT_FALSE(acquired.load());
  mutex.reset();
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

TEST(CommandMutex, AMutexLeftByAnExitedHolderIsAcquiredAndReleased) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "CommandMutex.AMutexLeftByAnExitedHolderIsAcquiredAndReleased");
  // The interface's handle keeps the mutex alive while its holder thread comes and goes.
  ScopedHandle2 handle;
  { CmdMutex created(&handle); }
  std::thread quitter([] {
    const HANDLE raw = ::CreateMutexExW(nullptr, CmdMutex::kName, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(::WaitForSingleObject(raw, 0), WAIT_OBJECT_0);
    ::CloseHandle(raw);  // the thread ends still owning it
  });
  quitter.join();

  kvxtest::ClearLogRecords();
  {
    CmdMutex mutex(&handle, CmdMutex::kName, 5000);
    EXPECT_TRUE(mutex.IsHeld());
    EXPECT_EQ(mutex.Status(), ERR_NONE);
    EXPECT_TRUE(mutex.WasAbandoned());
    EXPECT_TRUE(kvxtest::LogContains("", "abandoned"));
  }
  // Released: a new holder on another thread (this one would take it again anyway, the mutex
  // being reentrant) gets it, not abandoned this time.
  bool ordinary = false;
  std::thread next([&] {
    ScopedHandle2 own;
    CmdMutex again(&own, CmdMutex::kName, kShortWaitMs);
    ordinary = again.IsHeld() && !again.WasAbandoned();
  });
  next.join();
  EXPECT_TRUE(ordinary);
}

TEST(CommandMutex, TimeOutGivesBusyWithinTheShortenedWait) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "CommandMutex.TimeOutGivesBusyWithinTheShortenedWait");
  ScopedHandle2 holderHandle;
  CmdMutex holder(&holderHandle);
  ASSERT_TRUE(holder.IsHeld());
  kvxtest::ClearLogRecords();
  HidManagerError status = ERR_NONE;
  std::chrono::milliseconds waited{};
  std::thread other([&] {
    ScopedHandle2 handle;
    const auto start = std::chrono::steady_clock::now();
    CmdMutex mutex(&handle, CmdMutex::kName, 300);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    status = mutex.Status();
  });
  other.join();
  EXPECT_EQ(status, ERR_DEVICE_BUSY);
  EXPECT_GE(waited.count(), 250);
  EXPECT_LT(waited.count(), 5000);
  EXPECT_TRUE(kvxtest::LogContains("", "Timeout in EnterMutexSection"));
}

TEST(CommandMutex, AuthenticatedUsersMayWaitAndReleaseAdministratorsMayDoAll) {
  // A mutex of its own name, so its access list is the one this holder created.
  const wchar_t* name = L"Global\\KVXUSB_CmdMutex_AccessListTest";
  ScopedHandle2 handle;
  CmdMutex mutex(&handle, name);
  ASSERT_TRUE(mutex.IsHeld());
  ScopedHandle2 reader(::OpenMutexW(READ_CONTROL, FALSE, name));
  ASSERT_TRUE(reader.IsValid());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(reader.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  struct Expected {
    WELL_KNOWN_SID_TYPE sid;
    ACCESS_MASK mask;
  };
  const Expected expected[] = {{WinAuthenticatedUserSid, SYNCHRONIZE | MUTEX_MODIFY_STATE},
                               {WinLocalSystemSid, MUTEX_ALL_ACCESS},
                               {WinBuiltinAdministratorsSid, MUTEX_ALL_ACCESS}};
  ASSERT_EQ(dacl->AceCount, 3);
  for (DWORD i = 0; i < 3; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask, expected[i].mask) << i;
    EXPECT_TRUE(::IsWellKnownSid(&allowed->SidStart, expected[i].sid)) << i;
  }
  ::LocalFree(descriptor);
}

// ---- Failures through the platform seam --------------------------------------------------

// What the mutex is created with: a descriptor of its own (not inherited) and only the rights
// to wait and release, so a mutex another user created opens too.
SECURITY_ATTRIBUTES g_createdWith = {};
bool g_hadDescriptor = false;
DWORD g_askedAccess = 0;
HANDLE RecordCreate(SECURITY_ATTRIBUTES* security, const wchar_t* name, DWORD access) {
  g_hadDescriptor = security != nullptr && security->lpSecurityDescriptor != nullptr;
  if (security != nullptr) g_createdWith = *security;
  g_askedAccess = access;
  return CmdMutexCalls::Win32().createMutex(security, name, access);
}

TEST(CommandMutex, CreatedWithItsDescriptorAskingOnlyToWaitAndRelease) {
  const CmdMutexCalls recording = {&RecordCreate, CmdMutexCalls::Win32().wait,
                                   CmdMutexCalls::Win32().release};
  ScopedHandle2 handle;
  CmdMutex mutex(&handle, L"Global\\KVXUSB_CmdMutex_RightsTest", kShortWaitMs, recording);
  EXPECT_TRUE(mutex.IsHeld());
  EXPECT_TRUE(g_hadDescriptor);
  EXPECT_EQ(g_createdWith.nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(g_createdWith.bInheritHandle);
  EXPECT_EQ(g_askedAccess, static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
}

HANDLE FailCreate(SECURITY_ATTRIBUTES*, const wchar_t*, DWORD) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}
DWORD FailWait(HANDLE, DWORD) {
  ::SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}
int g_releases = 0;
BOOL CountRelease(HANDLE) {
  ++g_releases;
  return TRUE;
}

TEST(CommandMutex, CreationOrWaitFailuresGiveBusyAndReleaseNothing) {
  const CmdMutexCalls failingCreate = {&FailCreate, CmdMutexCalls::Win32().wait, &CountRelease};
  const CmdMutexCalls failingWait = {CmdMutexCalls::Win32().createMutex, &FailWait, &CountRelease};
  g_releases = 0;
  kvxtest::ClearLogRecords();
  {
    ScopedHandle2 handle;
    CmdMutex mutex(&handle, CmdMutex::kName, kShortWaitMs, failingCreate);
    EXPECT_FALSE(mutex.IsHeld());
    EXPECT_EQ(mutex.Status(), ERR_DEVICE_BUSY);
    EXPECT_FALSE(handle.IsValid());
    EXPECT_TRUE(kvxtest::LogContains("", "Error in CreateMutex"));
  }
  {
    ScopedHandle2 handle;
    CmdMutex mutex(&handle, CmdMutex::kName, kShortWaitMs, failingWait);
    EXPECT_FALSE(mutex.IsHeld());
    EXPECT_EQ(mutex.Status(), ERR_DEVICE_BUSY);
    EXPECT_TRUE(handle.IsValid());  // created; only the wait failed
  }
  {
    CmdMutex mutex(nullptr);
    EXPECT_EQ(mutex.Status(), ERR_DEVICE_BUSY);
  }
  EXPECT_EQ(g_releases, 0);
}

}  // namespace
