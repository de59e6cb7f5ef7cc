// The other maker's DS recorders and foot switches on the simulated bus: what they present
// themselves as, and which messages their button reports give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogRecords.h"
#include "SimBus/SimOlympusDevices.h"
#include "families/othermakers/OlympusDSHidDevice.h"
#include "families/othermakers/OlympusFswHidDevice.h"
#include "families/othermakers/OlympusFswRS31HidDevice.h"
#include "family_bench.h"

using familytest::FamilyBench;
using familytest::Messages;
using simbus::Bytes;

namespace {

constexpr uint32_t kRawMode = 0x3;  // primary table, raw mode

class OtherMakersBench : public FamilyBench {
 protected:
  Attached AttachOlympus(uint16_t product) {
    Attached attached = Attach(simbus::OlympusButtonDevice(product));
    m_bus.TakeWrittenReports(attached.id);
    return attached;
  }
  // One report with report id 0 and bytes 1..3.
  Messages Send(const Attached& attached, uint8_t b1, uint8_t b2, uint8_t b3) {
    return SendReport(attached, Bytes{0, b1, b2, b3});
  }
  Messages SendReport(const Attached& attached, const Bytes& report) {
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
    EXPECT_TRUE(WaitForReader(attached));
    return m_log.TakeButtons();
  }
  // The BUTTON_STATE values of one report.
  Messages SendRaw(const Attached& attached, uint8_t b3) {
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, Bytes{0, 0, 0, b3}));
    EXPECT_TRUE(WaitForReader(attached));
    Messages states;
    for (const auto& message : m_log.Take()) {
      if (message.uMsg == KVXUSB_MSG_BUTTON_STATE) states.push_back(message.param1);
    }
    return states;
  }
  void Renew() {
    m_list.reset();
    m_list = std::make_unique<UsbHidDeviceList>(ReportLevelFamilyFactory());
  }
};

TEST_F(OtherMakersBench, DevicesPresentThemselvesAsTheMakersModels) {
  struct Case {
    uint16_t product;
    uint32_t devId;
    const char* typeName;
    uint32_t deviceType;
    uint16_t infoProduct;
    bool classicMapper;
  };
  const Case cases[] = {
      {523, 0x50520911, "3rd Party Device", 1, 9500, false},
      {565, 0x50520911, "3rd Party Device", 1, 9500, true},
      {536, 0x524F0911, "3rd Party FSW Device", 3, 6212, true},
      {607, 0x524F0911, "3rd Party RS31 FSW Device", 3, 6212, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    Attached attached = AttachOlympus(c.product);
    ASSERT_TRUE(attached.device);
    auto* device = dynamic_cast<OlympusHidDevice*>(attached.device.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceId(), c.devId);
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(device->GetDeviceType(), c.deviceType);
    EXPECT_EQ(device->UsesClassicMapper(), c.classicMapper);
    _KVXUSB_DeviceInfo info = {};
    EXPECT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_EQ(info.VendorID, 0x0911);
    EXPECT_EQ(info.ProductID, c.infoProduct);
    EXPECT_STREQ(info.DeviceTypeName, c.typeName);
    uint16_t model = 0;
    EXPECT_EQ(device->GetZMRNumber(&model), ERR_NONE);
    EXPECT_EQ(model, c.devId >> 16);
    // What the devices do not have answers 0 and writes nothing.
    EXPECT_EQ(device->SetLedMode(102), ERR_NONE);
    EXPECT_EQ(device->SetCommandMode(0, 210), ERR_NONE);
    EXPECT_EQ(device->AssignButtonToMessage(1, 30, 0), ERR_NONE);
    EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
    Renew();
  }
}

TEST_F(OtherMakersBench, RecorderButtonsMapByTheirStyle) {
  struct Step {
    uint8_t b1, b2;
    Messages expected;
  };
  struct Case {
    const char* what;
    uint16_t product;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // Byte 1 bit 0 is button 1 (2), byte 2 bit 1 is button 12 (10).
      {"US: press and release", 523, {{0x01, 0, {2}}, {0, 0, {3}}, {0, 0x02, {10}}, {0, 0, {11}}}},
      // Play held, then the return button (14): its release sends 15 and play again.
      {"US: return to the held message", 523,
       {{0x02, 0, {4}}, {0x0A, 0, {14}}, {0x02, 0, {15, 4}}, {0, 0, {5}}}},
      // Two new presses: every 2, 4 or 6 (Classic: 2, 4 or 14) of the report is swallowed, as
      // the flag is set again before each change; their releases are sent.
      {"US: several presses at once", 523, {{0x03, 0, {}}, {0, 0, {3, 5}}}},
      {"Classic: several presses at once", 565, {{0x03, 0, {}}, {0, 0, {3, 5}}}},
      // Other messages of such a report are sent.
      {"US: several presses, one other", 523, {{0x10, 0x02, {10}}, {0, 0, {7, 11}}}},
      // Button 6 has no message: nothing, also on release.
      {"Classic: button without message", 565, {{0x20, 0, {}}, {0, 0, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attached attached = AttachOlympus(c.product);
    ASSERT_TRUE(attached.device);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(Send(attached, c.steps[i].b1, c.steps[i].b2, 0), c.steps[i].expected)
          << "step " << i;
    }
    Renew();
  }
}

TEST_F(OtherMakersBench, DirectModeNumbersTheUsMessages) {
  Attached attached = AttachOlympus(523);
  ASSERT_TRUE(attached.device);
  EXPECT_EQ(attached.device->SetDirectMode(1), ERR_NONE);
  EXPECT_EQ(Send(attached, 0x02, 0, 0), (Messages{26}));  // 4 -> 26
  EXPECT_EQ(Send(attached, 0, 0, 0), (Messages{27}));     // 5 -> 27
}

TEST_F(OtherMakersBench, FootSwitchPedalsAndTheNoPedalButton) {
  struct Step {
    uint8_t b3;
    Messages expected;
  };
  struct Case {
    const char* what;
    uint16_t product;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // No pedal held twice running stands for button 4 (14); the pedal's report releases it
      // (15) before pedal 1's press (4); releasing the pedal assigned 4 gives 5, then 2.
      {"RS31", 607, {{0x00, {14}}, {0x01, {15, 4}}, {0x00, {5, 2}}, {0x00, {14}}}},
      // Pedal 2 carries 4 on the other foot switch; its button 4 has no message.
      {"536", 536, {{0x02, {4}}, {0x00, {5, 2}}, {0x00, {}}, {0x01, {12}}, {0x00, {13}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attached attached = AttachOlympus(c.product);
    ASSERT_TRUE(attached.device);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(Send(attached, 0, 0, c.steps[i].b3), c.steps[i].expected) << "step " << i;
    }
    Renew();
  }
}

TEST_F(OtherMakersBench, RawModeSendsPedalByteAsButtonState) {
  struct Case {
    uint16_t product;
    std::vector<uint8_t> reports;
    Messages expected;
  };
  const Case cases[] = {
      // The RS31 reports "no pedal" as 8 while the last value sent is none or 0.
      {607, {0x00, 0x00, 0x00, 0x01, 0x00}, {8, 0, 8, 1, 0}},
      {536, {0x00, 0x02, 0x02, 0x00}, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    Attached attached = AttachOlympus(c.product);
    ASSERT_TRUE(attached.device);
    EXPECT_EQ(attached.device->SetGQTConfiguration(kRawMode), ERR_NONE);
    Messages states;
    for (uint8_t b3 : c.reports) {
      Messages one = SendRaw(attached, b3);
      states.insert(states.end(), one.begin(), one.end());
    }
    EXPECT_EQ(states, c.expected);
    Renew();
  }
}

TEST_F(OtherMakersBench, ShortAndForeignReportsAreDropped) {
  // A device whose reports end at byte 2 never reaches the button bytes.
  simbus::SimDeviceSpec shortReports = simbus::OlympusButtonDevice(607);
  shortReports.caps.inputReportByteLength = 3;
  Attached attached = Attach(shortReports);
  ASSERT_TRUE(attached.device);
  EXPECT_EQ(SendReport(attached, Bytes{0, 0xFF, 0xFF}), Messages{});
  EXPECT_TRUE(kvxtest::LogContains("", "button report too short"));
  Renew();
  // Reports with another report id are not button reports.
  Attached recorder = AttachOlympus(523);
  ASSERT_TRUE(recorder.device);
  EXPECT_EQ(SendReport(recorder, Bytes{1, 0x01, 0, 0}), Messages{});
  EXPECT_EQ(Send(recorder, 0x01, 0, 0), (Messages{2}));
}

}  // namespace
