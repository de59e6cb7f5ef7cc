// The walks over the registry with real named events: which managers a context's gain or loss of
// the focus signals, dead and garbage slots cleared, the last of two quick requests winning.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "support/CoherenceTestSupport.h"

namespace {

using coherencetest::SlotEvents;
using coherencetest::TestBlock;

enum class Walk { Activate, Deactivate };

struct Step {
  Walk walk;
  uint64_t context;
};

// The registry of the table: A (context 10), B (20), C (0), each with live events.
struct WalkCase {
  const char* name;
  std::vector<char> registered;       // which of A, B, C are in the block
  std::vector<Step> steps;            // walks done before the listeners look
  std::set<std::string> signalled;    // "A_Activate", ... set afterwards; all others not
  int registeredInstanceCount;        // -1: the walk changes nothing
};

const WalkCase kWalks[] = {
    {"ActivateOneContext", {'A', 'B', 'C'}, {{Walk::Activate, 10}},
     {"A_Activate", "B_Deactivate", "C_Deactivate"}, 3},
    {"DeactivateOneContext", {'A', 'B', 'C'}, {{Walk::Deactivate, 10}},
     {"A_Deactivate", "C_Activate"}, 3},
    {"ActivateUnknownContext", {'A', 'B', 'C'}, {{Walk::Activate, 30}}, {}, -1},
    {"DeactivateTheOnlyContext", {'A'}, {{Walk::Deactivate, 10}}, {}, -1},
    {"DeactivateThenActivateEndsActive", {'A', 'B', 'C'},
     {{Walk::Deactivate, 10}, {Walk::Activate, 10}},
     {"A_Activate", "B_Deactivate", "C_Deactivate"}, 3},
};

class CoherenceWalks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CoherenceWalks, SignalTheRightEvents) {
  const WalkCase& c = GetParam();
  TestBlock block(coherencetest::UniqueBlockName(std::string("walk_") + c.name));
  const std::map<char, uint64_t> contexts = {{'A', 10}, {'B', 20}, {'C', 0}};
  std::map<char, std::unique_ptr<SlotEvents>> events;
  size_t slot = 3;  // free slots before and between are skipped
  for (char manager : c.registered) {
    const std::wstring name = coherencetest::SlotName(std::wstring(1, manager));
    events[manager] = std::make_unique<SlotEvents>(name);
    block.Put(slot, name, contexts.at(manager));
    slot += 2;
  }
  kvxtest::ClearLogRecords();
  for (const Step& step : c.steps) {
    if (step.walk == Walk::Activate) {
      CoherenceMode::ActivateContext(step.context, block.Name());
    } else {
      CoherenceMode::DeactivateContext(step.context, block.Name());
    }
  }
  for (const auto& [manager, slotEvents] : events) {
    const std::string prefix(1, manager);
    EXPECT_EQ(slotEvents->TakeActivate(), c.signalled.count(prefix + "_Activate") == 1) << prefix;
    EXPECT_EQ(slotEvents->TakeDeactivate(), c.signalled.count(prefix + "_Deactivate") == 1)
        << prefix;
  }
  if (c.registeredInstanceCount < 0) {
    EXPECT_FALSE(kvxtest::LogContains("VALUE", "registeredInstanceCount"));
  } else {
    EXPECT_TRUE(kvxtest::LogContains(
        "VALUE", "registeredInstanceCount=" + std::to_string(c.registeredInstanceCount)));
  }
  EXPECT_EQ(block.SlotsInUse(), c.registered.size());
}

INSTANTIATE_TEST_SUITE_P(Table, CoherenceWalks, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoherenceWalk, NoRegistrationLogsThatNothingChanges) {
  TestBlock block(coherencetest::UniqueBlockName("walk_empty"));
  kvxtest::ClearLogRecords();
  CoherenceMode::ActivateContext(10, block.Name());
  EXPECT_TRUE(kvxtest::LogContains("INFO", "no active integrations in current context"));
  CoherenceMode::DeactivateContext(10, block.Name());
  EXPECT_TRUE(kvxtest::LogContains("INFO", "no active integrations in other contexts"));
}

// Slots another program wrote, or whose owner ended without leaving: cleared by the walk and no
// longer counted by the next one; the live registration is still signalled.
TEST(CoherenceWalk, DeadAndGarbageSlotsAreCleared) {
  TestBlock block(coherencetest::UniqueBlockName("walk_dead"));
  const std::wstring a = coherencetest::SlotName(L"A");
  SlotEvents live(a);
  block.Put(0, a, 10);
  block.Put(1, coherencetest::SlotName(L"gone"), 20);  // no events
  block.Put(2, L"no\\such\\path", 20);              // a name the object manager refuses
  block.Edit([](CoherenceModeSharedState& state) {  // unterminated name, garbage id
    for (size_t i = 0; i < CoherenceModeInstance::kNameCapacity; ++i) {
      state.slots[3].Name[i] = u'X';
    }
    state.slots[3].ParticipantContextId = 0xFFFFFFFFFFFFFFFFull;
  });
  kvxtest::ClearLogRecords();
  CoherenceMode::ActivateContext(10, block.Name());
  EXPECT_TRUE(live.TakeActivate());
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "registeredInstanceCount=4"));
  EXPECT_EQ(block.SlotsInUse(), 1u);

  kvxtest::ClearLogRecords();
  CoherenceMode::DeactivateContext(20, block.Name());
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "registeredInstanceCount=1"));
  EXPECT_FALSE(live.TakeActivate());
  EXPECT_FALSE(live.TakeDeactivate());
}

TEST(CoherenceWalk, MissingOrInvalidBlockChangesNothing) {
  kvxtest::ClearLogRecords();
  CoherenceMode::ActivateContext(10, coherencetest::UniqueBlockName("walk_missing"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "failed to open existing coherence mode shared memory"));

  TestBlock block(coherencetest::UniqueBlockName("walk_invalid"));
  const std::wstring a = coherencetest::SlotName(L"A");
  SlotEvents live(a);
  block.Put(0, a, 10);
  block.Edit([](CoherenceModeSharedState& state) { state.size = 12; });
  kvxtest::ClearLogRecords();
  CoherenceMode::ActivateContext(10, block.Name());
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "coherence mode shared memory is invalid"));
  EXPECT_FALSE(live.TakeActivate());
}

// A process that ends while holding the block's mutex leaves it abandoned: the next access
// initialises the block with reason 1, keeping the registrations that are still alive.
TEST(CoherenceRegistry, MutexAbandonedByAnotherProcessKeepsLiveSlots) {
  TestBlock block(coherencetest::UniqueBlockName("abandoned"));
  const std::wstring a = coherencetest::SlotName(L"A");
  SlotEvents live(a);
  block.Put(4, a, 10);
  block.Put(5, coherencetest::SlotName(L"gone"), 20);
  block.Edit([&](CoherenceModeSharedState& state) {
    state.valid = 0;  // a half-written header
    // The live name with its end overwritten: no terminator within the slot.
    CoherenceMode::SetName(state.slots[6], a);
    for (size_t i = a.size(); i < CoherenceModeInstance::kNameCapacity; ++i) {
      state.slots[6].Name[i] = u'X';
    }
  });
  ASSERT_TRUE(coherencetest::AbandonMutexInChildProcess(block.Name()));

  kvxtest::ClearLogRecords();
  const CoherenceModeSharedState after = block.Copy();
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "reason=1"));
  EXPECT_TRUE(kvxtest::LogContains("ERROR",
                                   "coherence mode shared memory is accessed in inconsistent state"));
  EXPECT_TRUE(after.IsValid());
  EXPECT_EQ(CoherenceMode::NameOf(after.slots[4]), a);
  EXPECT_EQ(after.slots[4].ParticipantContextId, 10u);
  EXPECT_FALSE(after.slots[5].IsInUse());
  EXPECT_FALSE(after.slots[6].IsInUse());

  // Released again: the next access finds it consistent.
  kvxtest::ClearLogRecords();
  block.Copy();
  EXPECT_FALSE(kvxtest::LogContains("VALUE", "reason=1"));
}

}  // namespace
