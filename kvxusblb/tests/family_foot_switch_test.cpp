// The foot switches and the transcription box on the simulated bus: the pedal rules, the
// primary and alternate tables chosen by SetGQTConfiguration, the default-pedal entry of the
// VEC and DVI switches, and the box's start and idle messages.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "family_bench.h"
#include "device/PedalMapper.h"

namespace familytest {
namespace {

// One report of a sequence: the buttons held after it and the messages it must give.
struct Step {
  uint32_t held;
  Messages expected;
};

struct SequenceCase {
  const char* name;
  USHORT vendor;
  USHORT product;
  USHORT buttons;
  uint32_t flags;  // SetGQTConfiguration
  // Button assignments made before the sequence: {button, message}.
  std::vector<std::pair<uint32_t, uint32_t>> assignments;
  std::vector<Step> steps;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

const uint32_t B1 = Usages({1}), B2 = Usages({2}), B3 = Usages({3}), B4 = Usages({4});

const SequenceCase kSequences[] = {
    // 6212: buttons 1, 2, 3 are the pedal positions 2, 3, 1 with 12, 4, 14.
    {"lower pedal speaks, higher one takes over on release", kMaker, 6212, 3, 1, {},
     {{B1, {3, 12}}, {B1 | B2, {}}, {B2, {13, 4}}, {0, {5, 2}}}},
    {"lowest pedal pressed over a held higher one ends it first", kMaker, 6212, 3, 1, {},
     {{B2, {3, 4}}, {B2 | B3, {5, 14}}, {B2, {15, 4}}, {0, {5, 2}}}},
    {"pedal under a held pedal hands over to it", kMaker, 6212, 3, 1, {},
     {{B3, {3, 14}}, {B3 | B1, {}}, {B1, {15, 12}}, {0, {13, 2}}}},
    {"two pedals pressed and released in one report", kMaker, 6212, 3, 1, {},
     {{B1 | B2, {3, 12}}, {0, {13, 4, 5, 2}}}},
    {"message 20 comes without the start, 21 without the idle message", kMaker, 6212, 3, 1,
     {{1, 20}}, {{B1, {20}}, {0, {21}}}},
    {"a pedal assigned 1 sends nothing and holds nothing", kMaker, 6212, 3, 1, {{2, 1}},
     {{B2, {}}, {B2 | B1, {3, 12}}, {B1, {}}, {0, {13, 2}}}},
    {"alternate table of the 6212 while bit 0 is clear", kMaker, 6212, 3, 0, {{1, 8}},
     {{B1, {3, 12}}, {0, {13, 2}}}},
    // 2320: pedals in natural order, primary 14, 12, 4, alternate 12, 4, 14.
    {"2320 primary table", kMaker, 2320, 3, 1, {}, {{B1, {3, 14}}, {B1 | B3, {}}, {B3, {15, 4}}}},
    {"2320 alternate table", kMaker, 2320, 3, 0, {},
     {{B1, {3, 12}}, {0, {13, 2}}, {B2, {3, 4}}, {0, {5, 2}}, {B3, {3, 14}}, {0, {15, 2}}}},
    // 2330: the fourth button is the highest pedal with 10.
    {"2330 fourth pedal", kMaker, 2330, 4, 1, {},
     {{B4, {3, 10}}, {B4 | B3, {11, 14}}, {B4, {15, 10}}, {0, {11, 2}}}},
    // VEC: buttons 1..4 are positions 1, 3, 2, 4 with 14, 4, 12, 10.
    {"VEC pedal rules", kOtherFootSwitchMaker, 255, 4, 1, {},
     {{B3, {3, 12}}, {B3 | B2, {}}, {B2, {13, 4}}, {0, {5, 2}}}},
    {"VEC default pedal entry 256", kOtherFootSwitchMaker, 255, 4, 1, {{1, 256}},
     {{B1, {3, 12}}, {0, {13, 4}}}},
    {"VEC alternate table wins over the default pedal entry", kOtherFootSwitchMaker, 255, 4, 0,
     {{1, 256}}, {{B1, {3, 14}}}},
    {"DVI pedal rules", kOtherFootSwitchMaker, 254, 4, 1, {},
     {{B1, {3, 14}}, {B1 | B4, {}}, {B4, {15, 10}}, {0, {11, 2}}}},
    // Transcription box: 12, 4, 14 in both tables.
    {"box press and release", kMaker, 6220, 3, 1, {}, {{B1, {3, 12}}, {0, {13, 2}}}},
    {"box second button while the first is held", kMaker, 6220, 3, 1, {},
     {{B1, {3, 12}}, {B1 | B2, {4}}, {B2, {13, 2}}}},
    {"box two buttons in one report", kMaker, 6220, 3, 1, {}, {{B1 | B3, {12, 14}}}},
    {"box 20 has no start, 21 no idle message", kMaker, 6220, 3, 1, {{1, 20}},
     {{B1, {20}}, {0, {21}}}},
    {"box alternate table while bit 0 is clear", kMaker, 6220, 3, 0, {{1, 8}},
     {{B1, {3, 12}}, {0, {13, 2}}}},
};

class FootSwitchSequences : public FamilyBench,
                            public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(FootSwitchSequences, GiveTheirMessages) {
  const SequenceCase& c = GetParam();
  Attached pedal = Attach(ButtonSpec(c.vendor, c.product, c.buttons));
  ASSERT_TRUE(pedal.device);
  for (const auto& assignment : c.assignments) {
    ASSERT_EQ(m_list->AssignButtonToMessage(0, assignment.first, assignment.second, 0), ERR_NONE);
  }
  ASSERT_EQ(m_list->SetGQTConfiguration(c.flags), ERR_NONE);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    EXPECT_EQ(Report(pedal, c.steps[i].held), c.steps[i].expected) << c.name << ", step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, FootSwitchSequences, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Activating the device again forgets the pedals held before.
TEST_F(FamilyBench, ReactivationForgetsHeldPedals) {
  Attached pedal = Attach(ButtonSpec(kMaker, 6212, 3));
  ASSERT_TRUE(pedal.device);
  EXPECT_EQ(Report(pedal, B1), (Messages{3, 12}));
  ASSERT_EQ(m_list->Deactivate(0), ERR_NONE);
  ASSERT_EQ(m_list->Activate(0, m_log.CallbackValue()), ERR_NONE);
  ASSERT_TRUE(WaitForReader(pedal));
  // Button 1 (the lower pedal) was forgotten with the activation, so button 2 speaks.
  EXPECT_EQ(Report(pedal, B2), (Messages{3, 4}));
}

// Usages past the foot switch's buttons never reach a table: nothing is sent for them.
TEST_F(FamilyBench, FootSwitchIgnoresUsagesPastItsButtons) {
  Attached pedal = Attach(ButtonSpec(kMaker, 6212, 32));
  ASSERT_TRUE(pedal.device);
  EXPECT_EQ(Report(pedal, 0xFFFFFFF8u), Messages{});
  EXPECT_EQ(Report(pedal, 0xFFFFFFF8u | B1), (Messages{3, 12}));
  EXPECT_EQ(Report(pedal, 0), (Messages{13, 2}));
}

// While a device delivers a message, its own lock is free: a callback that needs the device
// from another thread (as the manager's callers do) is never blocked by the reader.
class LockProbe {
 public:
  static uint64_t Callback(uint32_t, uint32_t, uint32_t uMsg, uint64_t, uint64_t, uint64_t) {
    LockProbe& probe = *s_probe;
    if (uMsg != KVXUSB_MSG_BUTTON) return 0;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<UsbHidDevice> device = probe.device;
    std::thread([device, done] {
      device->IsActive();
      device->SetGQTConfiguration(device->GetGQTConfiguration());
      *done = true;
    }).detach();
    // A blocked lock never frees; a loaded machine may take seconds to run a new thread.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (!*done && GetTickCount64() < deadline) Sleep(1);
    ++(*done ? probe.free : probe.blocked);
    return 0;
  }

  static LockProbe* s_probe;
  std::shared_ptr<UsbHidDevice> device;
  std::atomic<int> free{0};
  std::atomic<int> blocked{0};
};
LockProbe* LockProbe::s_probe = nullptr;

TEST_F(FamilyBench, MessagesAreDeliveredWithoutTheDevicesOwnLock) {
  struct Case {
    USHORT product;
    uint32_t held;
    int messages;
  };
  const Case cases[] = {{6212, B1, 2}, {6220, B1, 2}, {6265, Usages({6}), 5}, {9490, B2, 1}};
  for (const Case& c : cases) {
    Attached device = Attach(ButtonSpec(kMaker, c.product, 9));
    ASSERT_TRUE(device.device);
    LockProbe probe;
    probe.device = device.device;
    LockProbe::s_probe = &probe;
    ASSERT_EQ(m_list->Activate(device.device->GetInstanceId(),
                               HidDeviceCallbackToValue(&LockProbe::Callback)),
              ERR_NONE);
    Report(device, c.held);
    EXPECT_EQ(probe.free.load(), c.messages) << c.product;
    EXPECT_EQ(probe.blocked.load(), 0) << c.product;
    ASSERT_EQ(m_list->Close(0), ERR_NONE);
    LockProbe::s_probe = nullptr;
  }
}

TEST(PedalMapperQueries, LowerAndNextActivePedals) {
  PedalMapper::PedalTable active = {};
  active[2] = 12;
  active[4] = 10;
  struct Case {
    uint32_t pedal;
    bool lowerActive;
    uint32_t nextMessage;
  };
  const Case cases[] = {
      {0, false, 12}, {1, false, 12}, {2, false, 10}, {3, true, 10},
      {4, true, 0},   {5, true, 0},   {19, true, 0},  {25, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PedalMapper::IsLowerPedalActive(active, c.pedal), c.lowerActive) << c.pedal;
    EXPECT_EQ(PedalMapper::GetNextActivePedalMessage(active, c.pedal), c.nextMessage) << c.pedal;
  }
}

TEST(FootSwitchDefaults, TypesNamesAndTables) {
  struct Case {
    std::shared_ptr<UsbHidDevice> device;
    const char* typeName;
    std::vector<std::vector<uint32_t>> buttons;  // {primary, alternate} per button
  };
  const Case cases[] = {
      {std::make_shared<UsbFootSwitchHidDevice>(), "6220", {{12, 12}, {4, 4}, {14, 14}}},
      {std::make_shared<UsbFsw2320HidDevice>(), "2320", {{14, 12}, {12, 4}, {4, 14}}},
      {std::make_shared<UsbFsw2330HidDevice>(), "2330", {{12, 12}, {4, 4}, {14, 14}, {10, 10}}},
      {std::make_shared<UsbKestramodHidDevice>(), "6220", {{12, 12}, {4, 4}, {14, 14}}},
      {std::make_shared<UsbVecFootSwitchHidDevice>(), "VEC_USB",
       {{14, 14}, {4, 4}, {12, 12}, {10, 10}}},
      {std::make_shared<UsbDVIFootSwitchHidDevice>(), "DVI_USB",
       {{14, 14}, {4, 4}, {12, 12}, {10, 10}}},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(c.device->GetDeviceType(), 3u) << c.typeName;
    for (uint32_t button = 1; button <= c.buttons.size(); ++button) {
      uint32_t primary = 0, alternate = 0;
      ASSERT_EQ(c.device->GetButtonMessage(button, &primary, &alternate), ERR_NONE);
      EXPECT_EQ(primary, c.buttons[button - 1][0]) << c.typeName << " button " << button;
      EXPECT_EQ(alternate, c.buttons[button - 1][1]) << c.typeName << " button " << button;
    }
    uint32_t primary = 0, alternate = 0;
    EXPECT_EQ(c.device->GetButtonMessage(static_cast<uint32_t>(c.buttons.size() + 1), &primary,
                                         &alternate),
              ERR_INVALID_PARAMETER)
        << c.typeName;
  }
}

}  // namespace
}  // namespace familytest
