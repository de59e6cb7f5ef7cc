// The focus-following manager in this process, over the simulated HID bus and a registry block
// of the test's own: when it enters coherence mode, its registration, the window messages that
// switch its devices (and the stale ones that must not), its window's end on another thread.
#include <gtest/gtest.h>

#include <thread>

#include "LogRecords.h"
#include "SimBus/SimHidBus.h"
#include "kvxusblb/HidSystem.h"
#include "kvxusblb/testing/Watchdog.h"
#include "support/CoherenceTestSupport.h"

namespace {

using coherencetest::PumpUntil;
using coherencetest::SlotEvents;
using coherencetest::TestBlock;

constexpr uint64_t kContext = 7001;  // no watcher event of this id exists: registers at once

class CoherenceManager : public ::testing::Test {
 protected:
  std::unique_ptr<CoherenceModeHidManager> Make(const std::string& blockSuffix,
                                                std::optional<uint64_t> context = kContext,
                                                bool allow = true) {
    return std::make_unique<CoherenceModeHidManager>(allow, context, CHidManager::Options(),
                                                     BlockName(blockSuffix));
  }
  static std::wstring BlockName(const std::string& suffix) {
    return coherencetest::UniqueBlockName("manager_" + suffix);
  }
  static HidManagerError Open(CoherenceModeHidManager& manager, Dolvane4Support support) {
    return manager.Open(0, 0x1234, ::GetModuleHandleW(nullptr), 0, 0, ORVELLO_SUPPORT_NONE,
                        QUENMARK_SUPPORT_NONE, support);
  }
  // Registered: the slot is in the block.
  static bool Registered(TestBlock& block, const CoherenceModeHidManager& manager) {
    for (const CoherenceModeInstance& slot : block.Copy().slots) {
      if (CoherenceMode::NameOf(slot) == manager.UniqueIdentifier()) return true;
    }
    return false;
  }

  simbus::SimHidBus m_bus;
  kvxusb::ScopedHidSystem m_system{&m_bus};
  kvxtest::Watchdog m_watchdog{std::chrono::seconds(60), "CoherenceManager"};
};

struct ModeCase {
  bool allow;
  Dolvane4Support support;
  bool coherence;
};

TEST_F(CoherenceManager, EntersCoherenceModeOnlyWhenAllowedWithDolvane4SupportAll) {
  const ModeCase cases[] = {{true, DOLVANE4_SUPPORT_ONLY, false},
                            {true, DOLVANE4_SUPPORT_NONE, false},
                            {false, DOLVANE4_SUPPORT_ALL, false},
                            {true, DOLVANE4_SUPPORT_ALL, true}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "allow " << c.allow << " support " << c.support);
    auto manager = Make("mode", kContext, c.allow);
    ASSERT_EQ(Open(*manager, c.support), ERR_NONE);
    EXPECT_EQ(manager->IsInCoherenceMode(), c.coherence);
    const HidManagerError activate = manager->Activate(5, 0);
    const HidManagerError deactivate = manager->Deactivate(5);
    if (c.coherence) {
      EXPECT_EQ(activate, ERR_NOT_SUPPORTED);
      EXPECT_EQ(deactivate, ERR_NOT_SUPPORTED);
      EXPECT_EQ(manager->ListenerStarts(), 0u);
    } else {
      // The device manager's own answer for a device id that selects nothing.
      EXPECT_NE(activate, ERR_NOT_SUPPORTED);
      EXPECT_NE(deactivate, ERR_NOT_SUPPORTED);
    }
  }
}

TEST_F(CoherenceManager, InvalidContextIdIsRefused) {
  auto manager = Make("zero", 0);
  ASSERT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_NONE);
  EXPECT_EQ(manager->Activate(0, 0), ERR_FAILURE);
}

TEST_F(CoherenceManager, OpenFailsWhenItsEventsCannotBeCreated) {
  auto manager = Make("events");
  // A mutex of the activate event's name: the event cannot be created.
  ScopedHandle2 squatter(::CreateMutexW(
      nullptr, FALSE, CoherenceMode::ActivateEventName(manager->UniqueIdentifier()).c_str()));
  ASSERT_TRUE(squatter);
  EXPECT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_FAILURE);
  EXPECT_FALSE(manager->IsOpened());
}

TEST_F(CoherenceManager, RegistersOnceAndASecondActivateStartsNoListener) {
  TestBlock block(BlockName("register"));
  const std::wstring otherName = coherencetest::SlotName(L"other");
  SlotEvents other(otherName);
  block.Put(0, otherName, 99);
  auto manager = Make("register");
  ASSERT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_NONE);
  EXPECT_EQ(manager->Activate(0, 0), ERR_NONE);
  ASSERT_TRUE(PumpUntil([&] { return Registered(block, *manager); }));
  EXPECT_TRUE(kvxtest::LogContains(
      "INFO", "instance successfully added to shared memory, activating this context"));
  // The newest takes the devices: the other context was told to deactivate.
  EXPECT_TRUE(PumpUntil([&] { return other.TakeDeactivate(); }));
  EXPECT_EQ(manager->Activate(0, 0), ERR_NONE);
  EXPECT_EQ(manager->ListenerStarts(), 1u);
  EXPECT_EQ(block.SlotsInUse(), 2u);

  EXPECT_EQ(manager->Deactivate(0), ERR_NONE);
  EXPECT_FALSE(Registered(block, *manager));
  EXPECT_FALSE(manager->IsActive());
}

// The registration's own activation request arrives while it is queued for the window; after
// Deactivate it must not undo the remote side's deactivation, nor may a stray one.
TEST_F(CoherenceManager, ActivationQueuedBeforeDeactivateLeavesDevicesInactive) {
  TestBlock block(BlockName("stale"));
  auto manager = Make("stale");
  ASSERT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_NONE);
  ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
  const HWND window = manager->WindowHandle();
  ASSERT_NE(window, nullptr);
  // Wait for the listener's 1025 without dispatching it.
  MSG queued;
  const ULONGLONG end = ::GetTickCount64() + 5000;
  bool posted = false;
  while (!posted && ::GetTickCount64() < end) {
    posted = ::PeekMessageW(&queued, window, CoherenceModeHidManager::kActivateMessage,
                            CoherenceModeHidManager::kActivateMessage, PM_NOREMOVE) != 0;
    if (!posted) ::Sleep(10);
  }
  ASSERT_TRUE(posted);
  EXPECT_EQ(manager->Deactivate(0), ERR_NONE);
  ASSERT_FALSE(manager->IsActive());
  ::PostMessageW(window, CoherenceModeHidManager::kActivateMessage, 0, 0);  // a stray one
  kvxtest::ClearLogRecords();
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(manager->IsActive());
  EXPECT_FALSE(kvxtest::LogContains("INFO", "Activating"));
}

TEST_F(CoherenceManager, DeactivateRequestSwitchesTheDevicesOnTheWindowThread) {
  TestBlock block(BlockName("switch"));
  auto manager = Make("switch");
  ASSERT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_NONE);
  ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
  ASSERT_TRUE(PumpUntil([&] { return Registered(block, *manager); }));
  PumpUntil([] { return false; }, 200);
  ASSERT_TRUE(manager->IsActive());
  // Another context takes the focus.
  const std::wstring otherName = coherencetest::SlotName(L"other");
  SlotEvents other(otherName);
  block.Put(9, otherName, 99);
  CoherenceMode::ActivateContext(99, block.Name());
  EXPECT_TRUE(PumpUntil([&] { return !manager->IsActive(); }));
  CoherenceMode::ActivateContext(kContext, block.Name());
  EXPECT_TRUE(PumpUntil([&] { return manager->IsActive(); }));
}

TEST_F(CoherenceManager, RegistrationFailsWhenAllSlotsAreInUse) {
  TestBlock block(BlockName("full"));
  for (size_t i = 0; i < CoherenceModeSharedState::kSlotCount; ++i) {
    block.Put(i, coherencetest::SlotName(L"full"), 50);
  }
  auto manager = Make("full");
  ASSERT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_NONE);
  kvxtest::ClearLogRecords();
  EXPECT_EQ(manager->Activate(0, 0), ERR_NONE);
  EXPECT_TRUE(PumpUntil([] {
    return kvxtest::LogContains("ERROR", "failed to add instance to shared memory");
  }));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "no empty slot found in instance list"));
  EXPECT_FALSE(Registered(block, *manager));
  EXPECT_TRUE(manager->IsActive());  // as CHidManager::Activate left them
}

// Two managers of one context: the context loses the devices only with the last of them, and
// then a manager without a context gets them.
TEST_F(CoherenceManager, ContextIsDeactivatedWhenItsLastManagerLeaves) {
  TestBlock block(BlockName("two"));
  const std::wstring contextlessName = coherencetest::SlotName(L"none");
  SlotEvents contextless(contextlessName);
  block.Put(0, contextlessName, 0);
  auto first = Make("two");
  auto second = Make("two");
  for (auto* manager : {first.get(), second.get()}) {
    ASSERT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_NONE);
    ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
    ASSERT_TRUE(PumpUntil([&] { return Registered(block, *manager); }));
  }
  contextless.TakeActivate();
  contextless.TakeDeactivate();
  first.reset();
  EXPECT_FALSE(contextless.TakeActivate());
  second.reset();
  EXPECT_TRUE(contextless.TakeActivate());
  EXPECT_EQ(block.SlotsInUse(), 1u);
}

// The plug-in's disconnect can destroy the manager on the ICA window's thread: the window is
// still destroyed, by its own thread, and no handler runs after the manager is gone.
TEST_F(CoherenceManager, DestructionOnAnotherThreadLeavesNoWindow) {
  TestBlock block(BlockName("thread"));
  auto manager = Make("thread");
  ASSERT_EQ(Open(*manager, DOLVANE4_SUPPORT_ALL), ERR_NONE);
  ASSERT_EQ(manager->Activate(0, 0), ERR_NONE);
  ASSERT_TRUE(PumpUntil([&] { return Registered(block, *manager); }));
  const HWND window = manager->WindowHandle();
  std::thread([&] { manager.reset(); }).join();
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(window); }));
  EXPECT_EQ(HiddenWindow::PendingDestroyCount(), 0u);
  EXPECT_EQ(block.SlotsInUse(), 0u);
}

}  // namespace
