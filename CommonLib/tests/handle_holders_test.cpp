#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/HandleHolder.h"
#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/ScopedLibrary.h"
#include "CommonLib/ScopedObject.h"
#include "CommonLib/ScopedRegKey.h"

namespace {

// Records every value a closer is called with.
struct CloseLog {
  std::vector<std::intptr_t> closed;
  HandleHolder::Closer HolderCloser() {
    return [this](void* v) { closed.push_back(reinterpret_cast<std::intptr_t>(v)); };
  }
  template <typename T>
  std::function<void(T)> Closer() {
    return [this](T v) {
      if constexpr (std::is_pointer_v<T>) {
        closed.push_back(reinterpret_cast<std::intptr_t>(v));
      } else {
        closed.push_back(static_cast<std::intptr_t>(v));
      }
    };
  }
};

void* AsPointer(std::intptr_t value) { return reinterpret_cast<void*>(value); }

bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

struct HolderCase {
  const char* name;
  std::intptr_t value;
  bool expectClosed;
};

class HandleHolderValues : public ::testing::TestWithParam<HolderCase> {};

TEST_P(HandleHolderValues, ClosesOnlyNonEmptyValuesOnce) {
  CloseLog log;
  {
    auto holder = std::make_unique<HandleHolder>(AsPointer(GetParam().value), log.HolderCloser());
    EXPECT_EQ(holder->IsEmpty(), !GetParam().expectClosed);
  }
  if (GetParam().expectClosed) {
    EXPECT_EQ(log.closed, std::vector<std::intptr_t>{GetParam().value});
  } else {
    EXPECT_TRUE(log.closed.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Values, HandleHolderValues,
                         ::testing::Values(HolderCase{"Null", 0, false},
                                           HolderCase{"InvalidHandleValue", -1, false},
                                           HolderCase{"Valid", 0x1234, true}),
                         [](const auto& info) { return info.param.name; });

TEST(HandleHolder, ReplacingInUniquePointerClosesThePreviousValue) {
  CloseLog log;
  auto holder = std::make_unique<HandleHolder>(AsPointer(10), log.HolderCloser());
  holder = std::make_unique<HandleHolder>(AsPointer(20), log.HolderCloser());
  EXPECT_EQ(log.closed, std::vector<std::intptr_t>{10});
  holder.reset();
  EXPECT_EQ(log.closed, (std::vector<std::intptr_t>{10, 20}));
}

TEST(HandleHolder, WithoutCloserDestroysQuietly) {
  auto holder = std::make_unique<HandleHolder>(AsPointer(10), nullptr);
  holder.reset();
  SUCCEED();
}

TEST(HandleHolder, KernelHolderClosesTheHandle) {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  auto holder = MakeKernelHandleHolder(event);
  EXPECT_EQ(HandleOf(holder), event);
  holder.reset();
  EXPECT_FALSE(IsOpenHandle(event));
  EXPECT_EQ(HandleOf(holder), nullptr);
}

using TwoInvalid = AutoReleaseObject<void*, 0, -1>;
using OneInvalid = AutoReleaseObject<HKEY, 0>;

struct AutoCase {
  const char* name;
  std::intptr_t value;
  bool owned;
  bool expectClosed;
};

class AutoReleaseTwoInvalid : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoReleaseTwoInvalid, ClosesOwnedValidValueOnceOnDestruction) {
  CloseLog log;
  { TwoInvalid holder(AsPointer(GetParam().value), GetParam().owned, log.Closer<void*>()); }
  EXPECT_EQ(log.closed.size(), GetParam().expectClosed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, AutoReleaseTwoInvalid,
                         ::testing::Values(AutoCase{"Null", 0, true, false},
                                           AutoCase{"MinusOne", -1, true, false},
                                           AutoCase{"ValidOwned", 7, true, true},
                                           AutoCase{"ValidNotOwned", 7, false, false}),
                         [](const auto& info) { return info.param.name; });

class AutoReleaseOneInvalid : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoReleaseOneInvalid, OnlyNullIsInvalid) {
  CloseLog log;
  {
    OneInvalid holder(reinterpret_cast<HKEY>(GetParam().value), GetParam().owned,
                      log.Closer<HKEY>());
  }
  EXPECT_EQ(log.closed.size(), GetParam().expectClosed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, AutoReleaseOneInvalid,
                         ::testing::Values(AutoCase{"Null", 0, true, false},
                                           AutoCase{"MinusOneIsValidHere", -1, true, true},
                                           AutoCase{"ValidOwned", 7, true, true}),
                         [](const auto& info) { return info.param.name; });

TEST(AutoReleaseObject, MoveAssignmentReleasesOwnValueAndTakesOwnership) {
  CloseLog log;
  TwoInvalid target(AsPointer(1), true, log.Closer<void*>());
  {
    TwoInvalid source(AsPointer(2), true, log.Closer<void*>());
    target = std::move(source);
    EXPECT_EQ(log.closed, std::vector<std::intptr_t>{1});
    // The source keeps its value but no longer owns it.
    EXPECT_EQ(source.Get(), AsPointer(2));
    EXPECT_FALSE(source.IsOwned());
  }
  EXPECT_EQ(log.closed, std::vector<std::intptr_t>{1});
  EXPECT_EQ(target.Get(), AsPointer(2));
  EXPECT_TRUE(target.IsOwned());
  target = TwoInvalid();
  EXPECT_EQ(log.closed, (std::vector<std::intptr_t>{1, 2}));
}

TEST(AutoReleaseObject, MoveConstructionTransfersOwnership) {
  CloseLog log;
  {
    TwoInvalid source(AsPointer(3), true, log.Closer<void*>());
    TwoInvalid target(std::move(source));
    EXPECT_FALSE(source.IsOwned());
    EXPECT_TRUE(target.IsOwned());
  }
  EXPECT_EQ(log.closed, std::vector<std::intptr_t>{3});
}

TEST(AutoReleaseObject, SelfMoveAssignmentKeepsTheValue) {
  CloseLog log;
  {
    TwoInvalid holder(AsPointer(4), true, log.Closer<void*>());
    TwoInvalid& alias = holder;
    holder = std::move(alias);
    EXPECT_TRUE(log.closed.empty());
    EXPECT_TRUE(holder.IsOwned());
  }
  EXPECT_EQ(log.closed, std::vector<std::intptr_t>{4});
}

TEST(ScopedHandle2, ClosesTheKernelHandleOnceAcrossMoveAndReset) {
  HANDLE first = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE second = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ScopedHandle2 outer;
  {
    ScopedHandle2 inner(first);
    outer = std::move(inner);
  }
  EXPECT_TRUE(IsOpenHandle(first));
  outer.Reset(second);
  EXPECT_FALSE(IsOpenHandle(first));
  EXPECT_TRUE(IsOpenHandle(second));
  outer.Reset();
  EXPECT_FALSE(IsOpenHandle(second));
  EXPECT_FALSE(outer.IsValid());
}

TEST(ScopedHandle2, InvalidHandleValueIsNotClosed) {
  ScopedHandle2 holder(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(holder.IsValid());
}

TEST(ScopedLibrary, LoadsResolvesAndFrees) {
  {
    ScopedLibrary library(L"shlwapi.dll");
    ASSERT_TRUE(library.IsValid());
    EXPECT_NE(library.GetProcAddress("PathAppendW"), nullptr);
    EXPECT_EQ(library.GetProcAddress("NoSuchExport"), nullptr);
  }
  ScopedLibrary missing(L"kvx-no-such-library.dll");
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(missing.GetProcAddress("PathAppendW"), nullptr);
}

// The fixed closer of the ScopedObject cases: records what it was given.
std::vector<std::intptr_t> g_released;
void RecordRelease(void* value) { g_released.push_back(reinterpret_cast<std::intptr_t>(value)); }
using RecordingHolder = ScopedObject<void*, &RecordRelease, -1, 0>;

TEST(ScopedObject, EmptyIsTheFirstInvalidValueAndReleasesNothing) {
  g_released.clear();
  {
    RecordingHolder empty;
    EXPECT_EQ(empty.Get(), INVALID_HANDLE_VALUE);
    RecordingHolder null(nullptr);
    RecordingHolder minusOne(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(null.IsValid());
    EXPECT_FALSE(minusOne.IsValid());
  }
  EXPECT_TRUE(g_released.empty());
}

TEST(ScopedObject, ReleasesEachOwnedValueOnceAcrossResetAndMove) {
  g_released.clear();
  {
    RecordingHolder outer;
    {
      RecordingHolder inner(AsPointer(5));
      outer = std::move(inner);
    }
    EXPECT_TRUE(g_released.empty());
    outer.Reset(AsPointer(6));
    EXPECT_EQ(g_released, std::vector<std::intptr_t>{5});
    outer.Reset();
    EXPECT_EQ(g_released, (std::vector<std::intptr_t>{5, 6}));
    EXPECT_EQ(outer.Get(), INVALID_HANDLE_VALUE);
    outer.Reset(AsPointer(7));
  }
  EXPECT_EQ(g_released, (std::vector<std::intptr_t>{5, 6, 7}));
}

// RegQueryInfoKey answers for an open key only.
bool IsOpenKey(HKEY key) {
  DWORD subkeys = 0;
  return ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TEST(ScopedRegKey, CreatesOpensAndClosesOnce) {
  const std::string path =
      "Software\\KvxCommonLibHolderTest_" + std::to_string(::GetCurrentProcessId());
  HKEY created = nullptr;
  {
    ScopedRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    created = key.Get();
    EXPECT_TRUE(IsOpenKey(created));
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ), ERROR_SUCCESS);
    EXPECT_NE(key.Get(), nullptr);
  }
  EXPECT_FALSE(IsOpenKey(created));
  ::RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());

  ScopedRegKey missing;
  EXPECT_EQ(missing.Open(HKEY_CURRENT_USER, (path + "\\gone").c_str(), KEY_READ),
            ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(missing.IsValid());
}

}  // namespace
