// Named shared memory: who initialises it and why, what it refuses.
// The template logs under the tag of the library that uses it; this test plays such a library.
#define KVX_LOG_TAG "MrvSrv.LIB"
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

#include "CommonLib/SharedMemory.h"
#include "LogRecords.h"

namespace {

#pragma pack(push, 1)
struct Block {
  uint8_t marker;
  uint8_t bytes[4200];  // more than a page, and not a multiple of one
};
#pragma pack(pop)

std::wstring UniqueName(const wchar_t* test) {
  return std::wstring(L"SharedMemoryTest_") + test + L"_" +
         std::to_wstring(::GetCurrentProcessId());
}

struct Initialisations {
  std::vector<SharedMemoryInitializationReason> reasons;
  SharedMemory<Block>::Initializer Recorder(uint8_t marker) {
    return [this, marker](Block* block, SharedMemoryInitializationReason reason) {
      reasons.push_back(reason);
      block->marker = marker;
    };
  }
};

uint8_t MarkerOf(SharedMemory<Block>& memory) {
  uint8_t marker = 0;
  EXPECT_TRUE(memory.AccessMemory([&](Block* block) { marker = block->marker; }));
  return marker;
}

TEST(SharedMemory, FirstUserInitialisesAndLaterUsersJoinUntouched) {
  const std::wstring name = UniqueName(L"join");
  Initialisations first, second, joiner;
  SharedMemory<Block> creator(name, first.Recorder(1));
  ASSERT_TRUE(creator.CreateOrOpen());
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "existingOpened=no"));
  EXPECT_TRUE(creator.CreateOrOpen());  // already open: nothing happens
  EXPECT_TRUE(kvxtest::LogContains("INFO", "SharedMemory already open"));

  SharedMemory<Block> again(name, second.Recorder(2));
  kvxtest::ClearLogRecords();
  ASSERT_TRUE(again.CreateOrOpen());
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "existingOpened=yes"));
  SharedMemory<Block> onlyJoins(name, joiner.Recorder(3));
  ASSERT_TRUE(onlyJoins.OpenExisting());

  EXPECT_EQ(first.reasons, std::vector{SharedMemoryInitializationReason::Created});
  EXPECT_TRUE(second.reasons.empty());
  EXPECT_TRUE(joiner.reasons.empty());
  EXPECT_EQ(MarkerOf(onlyJoins), 1);
}

TEST(SharedMemory, WithoutInitialiserTheBlockIsZeroFilledAndJoiningNeedsABlock) {
  const std::wstring name = UniqueName(L"zero");
  SharedMemory<Block> joiner(name, nullptr);
  EXPECT_FALSE(joiner.OpenExisting());
  kvxtest::ClearLogRecords();
  EXPECT_FALSE(joiner.AccessMemory([](Block*) { ADD_FAILURE() << "ran without a block"; }));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "shared memory not yet opened"));

  // Dirty pages from an earlier mapping of the same name cannot leak into a new block.
  SharedMemory<Block> creator(name, nullptr);
  ASSERT_TRUE(creator.CreateOrOpen());
  bool allZero = true;
  creator.AccessMemory([&](Block* block) {
    allZero = block->marker == 0;
    for (uint8_t b : block->bytes) allZero = allZero && b == 0;
  });
  EXPECT_TRUE(allZero);
  EXPECT_TRUE(joiner.OpenExisting());  // a failed open may be tried again
}

// A same-named block of fewer bytes (another program's, another version's) would be overrun.
TEST(SharedMemory, SmallerSameNamedBlockIsRefused) {
  const std::wstring name = UniqueName(L"small");
  const DWORD smaller = 4096;  // a page fewer than the block needs
  HANDLE foreign = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, smaller,
                                        (name + L"_mem").c_str());
  ASSERT_NE(foreign, nullptr);
  Initialisations seen;
  SharedMemory<Block> creator(name, seen.Recorder(1));
  EXPECT_FALSE(creator.CreateOrOpen());
  SharedMemory<Block> joiner(name, seen.Recorder(1));
  EXPECT_FALSE(joiner.OpenExisting());
  EXPECT_FALSE(creator.AccessMemory([](Block*) { ADD_FAILURE() << "ran on a foreign block"; }));
  EXPECT_TRUE(seen.reasons.empty());
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "existing shared memory is too small"));
  ::CloseHandle(foreign);
}

// A holder that ends without releasing leaves the block possibly half-written.
TEST(SharedMemory, AbandonedMutexReinitialisesBeforeTheNextAccess) {
  const std::wstring name = UniqueName(L"abandoned");
  Initialisations seen;
  SharedMemory<Block> memory(name, seen.Recorder(7));
  ASSERT_TRUE(memory.CreateOrOpen());
  ASSERT_TRUE(memory.AccessMemory([](Block* block) { block->marker = 9; }));
  std::thread([&] {
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, (name + L"_evt").c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(::WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    // ends holding it; the handle stays open so the abandonment is not lost
  }).join();
  uint8_t marker = 0;
  ASSERT_TRUE(memory.AccessMemory([&](Block* block) { marker = block->marker; }));
  EXPECT_EQ(marker, 7);
  EXPECT_EQ(seen.reasons, (std::vector{SharedMemoryInitializationReason::Created,
                                       SharedMemoryInitializationReason::Inconsistent}));
  EXPECT_EQ(MarkerOf(memory), 7);  // consistent again
  EXPECT_EQ(seen.reasons.size(), 2u);
}

}  // namespace
