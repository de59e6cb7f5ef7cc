// The first-generation and Classic hand microphones on the simulated bus: their button
// sequences (the record sequence, the slide switch's multiple changes, the US models' release
// sequence, return button and direct mode), the LED output values and the command modes.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "LogRecords.h"
#include "family_bench.h"

namespace familytest {
namespace {

struct Step {
  uint32_t held;
  Messages expected;
};

struct SequenceCase {
  const char* name;
  USHORT product;
  // Before the sequence: SetCommandMode modes (202/203) and the direct mode.
  std::vector<uint32_t> commandModes;
  uint32_t directMode;
  std::vector<std::pair<uint32_t, uint32_t>> assignments;  // {button, message}
  std::vector<Step> steps;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

uint32_t B(uint32_t usage) { return Usages({usage}); }

// Classic table: 1:2 (stop), 2:14 (return), 3:8, 4:10, 5:4 (play), 6:6 (record), 7:18, 8:12,
// 9:22. First generation: usages 2..8 with 14, 8, 10, 20, 6, 18, 12.
const SequenceCase kSequences[] = {
    {"first generation maps usages 2 to 8", 9490, {}, 0, {},
     {{B(2), {14}}, {0, {15}}, {B(5), {20}}, {0, {21}}, {B(8), {12}}, {0, {13}}}},
    {"first generation ignores usages 1 and 9", 9490, {}, 0, {},
     {{B(1), {}}, {B(1) | B(9), {}}, {0, {}}}},
    {"first generation barcode model maps alike", 6275, {}, 0, {}, {{B(6), {6}}, {0, {7}}}},
    {"first generation button assigned 1 is silent when pressed", 9490, {}, 0, {{1, 1}},
     {{B(2), {}}, {0, {2}}}},
    // Classic.
    {"Classic record while stopped sends the record sequence", 6264, {}, 0, {},
     {{B(6), {3, 6, 2}}, {0, {7}}}},
    {"Classic record while playing", 6264, {}, 0, {},
     {{B(5), {4}}, {B(5) | B(6), {5, 6, 4}}, {B(5), {7}}, {0, {5}}, {B(6), {3, 6, 2}}}},
    {"Classic record without the sequence", 6264, {203}, 0, {}, {{B(6), {6}}, {0, {7}}}},
    {"Classic record sequence switched on again", 6264, {203, 202}, 0, {},
     {{B(6), {3, 6, 2}}}},
    {"Classic multiple changes swallow the first stop", 6264, {}, 0, {},
     {{B(1) | B(2), {14}}, {0, {3, 15}}, {B(1), {2}}}},
    {"Classic multiple changes swallow the first play and start playing", 6264, {}, 0, {},
     {{B(3) | B(5), {8}}, {B(3) | B(5) | B(6), {5, 6, 4}}}},
    {"Classic barcode model maps alike", 6294, {}, 0, {}, {{B(6), {3, 6, 2}}, {0, {7}}}},
    {"Classic ignores usages past its buttons", 6264, {}, 0, {},
     {{B(10) | B(16), {}}, {0, {}}}},
    // Classic US.
    {"US record sequence and release while recording", 6265, {}, 0, {},
     {{B(6), {5, 6, 7, 4, 5}}, {0, {6, 7}}}},
    {"US record without the sequence", 6265, {203}, 0, {}, {{B(6), {6}}, {0, {7}}}},
    {"US excluded messages keep the recording running", 6265, {}, 0, {},
     {{B(6), {5, 6, 7, 4, 5}}, {0, {6, 7}}, {B(3), {8}}, {0, {9}}, {B(4), {10}}, {0, {11}}}},
    {"US release sequence follows the assigned message", 6265, {}, 0, {{3, 16}},
     {{B(6), {5, 6, 7, 4, 5}}, {0, {6, 7}}, {B(3), {16}}, {0, {6, 17}}}},
    {"US play ends the recording state", 6265, {}, 0, {},
     {{B(6), {5, 6, 7, 4, 5}}, {0, {6, 7}}, {B(5), {4}}, {0, {5}}}},
    {"US return button goes back to what was held with it", 6265, {}, 0, {},
     {{B(5), {4}}, {B(5) | B(2), {14}}, {B(5), {15, 4}}, {0, {5}}}},
    {"US return with record held goes back to stop", 6265, {203}, 0, {},
     {{B(6), {6}}, {B(6) | B(2), {14}}, {B(6), {15, 2}}}},
    {"US return with nothing held sends only its release", 6265, {}, 0, {},
     {{B(2), {14}}, {0, {15}}}},
    {"US multiple changes swallow the first stop, play or record", 6265, {}, 0, {},
     {{B(1) | B(5), {4}}, {0, {3, 5}}, {B(6) | B(3), {8}}}},
    {"US direct mode numbers 2 to 7 from 24", 6265, {}, 1, {},
     {{B(6), {28}}, {0, {29}}, {B(1), {24}}, {0, {25}}, {B(5), {26}}, {0, {27}}, {B(2), {14}},
      {0, {15}}}},
    {"US barcode model maps alike", 6295, {}, 0, {},
     {{B(6), {5, 6, 7, 4, 5}}, {0, {6, 7}}}},
};

class MicrophoneSequences : public FamilyBench,
                            public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(MicrophoneSequences, GiveTheirMessages) {
  const SequenceCase& c = GetParam();
  Attached microphone = Attach(ButtonSpec(kMaker, c.product, 16));
  ASSERT_TRUE(microphone.device);
  for (uint32_t mode : c.commandModes) {
    ASSERT_EQ(m_list->SetCommandMode(0, 0, mode), ERR_NONE);
  }
  ASSERT_EQ(m_list->SetDirectMode(0, c.directMode), ERR_NONE);
  for (const auto& assignment : c.assignments) {
    ASSERT_EQ(m_list->AssignButtonToMessage(0, assignment.first, assignment.second, 0), ERR_NONE);
  }
  for (size_t i = 0; i < c.steps.size(); ++i) {
    EXPECT_EQ(Report(microphone, c.steps[i].held), c.steps[i].expected)
        << c.name << ", step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, MicrophoneSequences, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// ---- Output values ----------------------------------------------------------------------------

struct LedCase {
  uint32_t mode;
  uint32_t value;
};
const LedCase kMicrophoneLeds[] = {
    {102, 124}, {103, 125}, {104, 126}, {105, 127}, {106, 115}, {107, 119}, {108, 123},
    {109, 127}, {110, 79},  {111, 95},  {112, 111}, {113, 127}, {101, 127}, {255, 127},
};

TEST_F(FamilyBench, MicrophoneLedModesReplaceTheOutputValue) {
  for (USHORT product : {9490, 6264, 6265}) {
    Attached microphone = Attach(ButtonSpec(kMaker, product, 9));
    ASSERT_TRUE(microphone.device);
    for (const LedCase& c : kMicrophoneLeds) {
      EXPECT_EQ(m_list->SetLedMode(microphone.device->GetInstanceId(), c.mode), ERR_NONE);
      EXPECT_EQ(TakeOutputValues(microphone), std::vector<uint32_t>{c.value})
          << product << " LED mode " << c.mode;
    }
  }
}

TEST_F(FamilyBench, FirstGenerationCommandModesSetTheBottomButtonBits) {
  Attached microphone = Attach(ButtonSpec(kMaker, 9490, 9));
  ASSERT_TRUE(microphone.device);
  struct Case {
    const char* what;
    bool isLed;
    uint32_t mode;
    HidManagerError status;
    std::vector<uint32_t> written;
  };
  const Case cases[] = {
      {"LEDs first", true, 102, ERR_NONE, {124}},
      {"left bottom button", false, 201, ERR_NONE, {124 | 0x40 | 0x80}},
      {"right bottom button clears the high bits", false, 200, ERR_NONE, {(124 & 0x3F) | 0x80}},
      {"record sequence on: accepted, nothing written", false, 202, ERR_NONE, {}},
      {"record sequence off: accepted, nothing written", false, 203, ERR_NONE, {}},
      {"unknown mode", false, 204, ERR_NOT_SUPPORTED, {}},
      {"LEDs replace the mode bits", true, 110, ERR_NONE, {79}},
      {"left again", false, 201, ERR_NONE, {79 | 0x40 | 0x80}},
  };
  for (const Case& c : cases) {
    HidManagerError status = c.isLed ? microphone.device->SetLedMode(c.mode)
                                     : microphone.device->SetCommandMode(7, c.mode);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(TakeOutputValues(microphone), c.written) << c.what;
  }
}

TEST_F(FamilyBench, ClassicCommandModesSwitchTheRecordSequenceOnly) {
  Attached microphone = Attach(ButtonSpec(kMaker, 6264, 9));
  ASSERT_TRUE(microphone.device);
  auto* classic = dynamic_cast<UsbTessalineClassicHidDevice*>(microphone.device.get());
  ASSERT_NE(classic, nullptr);
  struct Case {
    uint32_t mode;
    HidManagerError status;
    uint32_t sequenceEnabled;
  };
  const Case cases[] = {
      {203, ERR_NONE, 0}, {202, ERR_NONE, 1}, {200, ERR_NOT_SUPPORTED, 1},
      {201, ERR_NOT_SUPPORTED, 1}, {203, ERR_NONE, 0}, {999, ERR_NOT_SUPPORTED, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classic->SetCommandMode(0, c.mode), c.status) << c.mode;
    EXPECT_EQ(classic->GetSequenceEnabled(), c.sequenceEnabled) << c.mode;
  }
  EXPECT_TRUE(TakeOutputValues(microphone).empty());
}

TEST_F(FamilyBench, FailedOutputWritesAreReported) {
  for (USHORT product : {9490, 6264}) {
    Attached microphone = Attach(ButtonSpec(kMaker, product, 9));
    ASSERT_TRUE(microphone.device);
    kvxtest::ClearLogRecords();
    m_bus.FailNextWrite(microphone.id, ERROR_GEN_FAILURE);
    EXPECT_EQ(microphone.device->SetLedMode(102), ERR_WRITE_REPORT) << product;
    EXPECT_TRUE(kvxtest::LogContains("ERROR", "WriteToDevice() failed")) << product;
    EXPECT_EQ(microphone.device->SetLedMode(103), ERR_NONE) << product;
  }
  Attached first = Attach(ButtonSpec(kMaker, 9490, 9));
  m_bus.FailNextWrite(first.id, ERROR_GEN_FAILURE);
  EXPECT_EQ(first.device->SetCommandMode(0, 201), ERR_WRITE_REPORT);
}

TEST(MicrophoneWithoutDevice, OutputOperationsRefuseAClosedDevice) {
  UsbTessalineHidDevice first;
  UsbTessalineClassicHidDevice classic;
  UsbTessalineClassicUsHidDevice us;
  // The first generation writes without checking the handle; the write itself fails.
  EXPECT_EQ(first.SetLedMode(102), ERR_WRITE_REPORT);
  EXPECT_EQ(first.SetCommandMode(0, 200), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(classic.SetLedMode(102), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(classic.SetCommandMode(0, 202), ERR_DEVICE_NOT_OPEN);
  EXPECT_EQ(us.SetLedMode(102), ERR_DEVICE_NOT_OPEN);
}

TEST(MicrophoneDefaults, NamesTypesAndTables) {
  struct Case {
    std::shared_ptr<UsbHidDevice> device;
    const char* typeName;
    uint32_t buttons;
    std::vector<uint32_t> primary;
  };
  const std::vector<uint32_t> firstGeneration = {14, 8, 10, 20, 6, 18, 12};
  const std::vector<uint32_t> classic = {2, 14, 8, 10, 4, 6, 18, 12, 22};
  const Case cases[] = {
      {std::make_shared<UsbTessalineHidDevice>(), "6274", 7, firstGeneration},
      {std::make_shared<UsbTessalineBCHidDevice>(), "6284", 7, firstGeneration},
      {std::make_shared<UsbTessalineClassicHidDevice>(), "6264", 9, classic},
      {std::make_shared<UsbTessalineClassicUsHidDevice>(), "6264_52", 9, classic},
      {std::make_shared<UsbTessalineClassicIntBarcodeHidDevice>(), "6294", 9, classic},
      {std::make_shared<UsbTessalineClassicUsBarcodeHidDevice>(), "6294_52", 9, classic},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(c.device->GetDeviceType(), 0u) << c.typeName;
    for (uint32_t button = 1; button <= c.buttons; ++button) {
      uint32_t primary = 0, alternate = 99;
      ASSERT_EQ(c.device->GetButtonMessage(button, &primary, &alternate), ERR_NONE);
      EXPECT_EQ(primary, c.primary[button - 1]) << c.typeName << " button " << button;
      EXPECT_EQ(alternate, 0u) << c.typeName << " button " << button;
    }
    uint32_t primary = 0, alternate = 0;
    EXPECT_EQ(c.device->GetButtonMessage(c.buttons + 1, &primary, &alternate),
              ERR_INVALID_PARAMETER)
        << c.typeName;
    EXPECT_EQ(c.device->AssignButtonToMessage(c.buttons + 1, 4, 0), ERR_INVALID_PARAMETER)
        << c.typeName;
  }
  // The first generation has no flags-word configuration: accepted, nothing done.
  UsbTessalineHidDevice first;
  uint32_t flags = 77;
  EXPECT_EQ(first.GetDeviceConfiguration(&flags), ERR_NONE);
  EXPECT_EQ(flags, 77u);
  EXPECT_EQ(first.SetDeviceConfiguration(5u), ERR_NONE);
}

// The mappers hand back the message they computed, 1 for a usage they don't map.
TEST(FamilyMappers, ReportTheComputedMessage) {
  struct Case {
    std::shared_ptr<UsbHidDevice> device;
    uint32_t usage;
    BOOL pressed;
    uint32_t message;
  };
  const Case cases[] = {
      {std::make_shared<UsbTessalineHidDevice>(), 1, TRUE, 1},
      {std::make_shared<UsbTessalineHidDevice>(), 9, TRUE, 1},
      {std::make_shared<UsbTessalineHidDevice>(), 2, TRUE, 14},
      {std::make_shared<UsbTessalineHidDevice>(), 2, FALSE, 15},
      {std::make_shared<UsbTessalineClassicHidDevice>(), 10, TRUE, 1},
      {std::make_shared<UsbTessalineClassicHidDevice>(), 0, TRUE, 1},
      {std::make_shared<UsbTessalineClassicHidDevice>(), 9, FALSE, 23},
      {std::make_shared<UsbTessalineClassicUsHidDevice>(), 0xFFFF, FALSE, 1},
      {std::make_shared<UsbTessalineClassicUsHidDevice>(), 7, TRUE, 18},
      {std::make_shared<UsbFootSwitchHidDevice>(), 4, TRUE, 1},
      {std::make_shared<UsbFootSwitchHidDevice>(), 3, FALSE, 15},
      {std::make_shared<UsbKestramodHidDevice>(), 2, TRUE, 4},
      {std::make_shared<UsbVecFootSwitchHidDevice>(), 5, TRUE, 1},
      {std::make_shared<KRTHidDevice>(), 12, FALSE, 39},
      {std::make_shared<KRTHidDevice>(), 16, TRUE, 1},
      {std::make_shared<KRT9400HidDevice>(), 16, TRUE, 40},
      {std::make_shared<KRT9400HidDevice>(), 16, FALSE, 1},
      {std::make_shared<KRT9400HidDevice>(), 14, TRUE, 1},
      {std::make_shared<KRT9400_52HidDevice>(), 16, FALSE, 1},
      {std::make_shared<KRT9400_52HidDevice>(), 17, TRUE, 1},
  };
  for (const Case& c : cases) {
    uint32_t message = 0;
    EXPECT_EQ(c.device->MapButtonAndSendMessage(c.usage, c.pressed, &message), 1)
        << c.device->GetDeviceTypeName() << " usage " << c.usage;
    EXPECT_EQ(message, c.message) << c.device->GetDeviceTypeName() << " usage " << c.usage;
    EXPECT_EQ(c.device->MapButtonAndSendMessage(c.usage, c.pressed, nullptr), 1);
  }
}

TEST(MicrophoneDirectMode, OnlyTheUsModelsKeepIt) {
  UsbTessalineClassicHidDevice classic;
  UsbTessalineClassicUsHidDevice us;
  uint32_t on = 9;
  EXPECT_EQ(classic.SetDirectMode(1), ERR_NONE);
  EXPECT_EQ(classic.GetDirectMode(&on), ERR_NONE);
  EXPECT_EQ(on, 0u);
  EXPECT_EQ(us.SetDirectMode(1), ERR_NONE);
  EXPECT_EQ(us.GetDirectMode(&on), ERR_NONE);
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(us.SetDirectMode(0), ERR_NONE);
  EXPECT_EQ(us.GetDirectMode(&on), ERR_NONE);
  EXPECT_EQ(on, 0u);
}

// The play state the US mappers remember: the messages 2, 4, 6, 12 and 14 each lead to their
// own; other messages leave it alone.
TEST(MicrophonePlayState, FollowsTheMessagesThatChangeIt) {
  UsbTessalineClassicUsHidDevice us;
  struct Case {
    uint32_t message;
    uint32_t playState;
  };
  const Case cases[] = {{2, 1}, {4, 2}, {6, 6}, {12, 4}, {14, 3}, {3, 3}, {0, 3}, {8, 3}, {2, 1}};
  for (const Case& c : cases) {
    us.UpdatePlayState(c.message);
    EXPECT_EQ(us.GetPlayState(), c.playState) << c.message;
  }
}

}  // namespace
}  // namespace familytest
