// The second-generation microphone over the simulated nine-byte microphone: what it reads at
// arrival, which buttons the bits of a report reach and what they send (also in direct and raw
// mode), barcodes, reports cut short, and the LED commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimBus/SimNineByteMicrophone.h"
#include "families/handmicrophones/UsbTessaline2HidDevice.h"
#include "family_bench.h"

using familytest::FamilyBench;
using familytest::Messages;
using simbus::Bytes;

namespace {

class Tessaline2Bench : public FamilyBench {
 protected:
  Attached Attach(uint16_t model, uint16_t version = 0x0100) {
    simbus::SimMicrophoneSpec spec;
    spec.product = 5274;
    spec.model = model;
    spec.version = version;
    spec.serial = "AB123456";
    microphone = std::make_shared<simbus::SimNineByteMicrophone>(spec);
    Attached attached = FamilyBench::Attach(simbus::MicrophoneDevice(microphone));
    m_bus.TakeWrittenReports(attached.id);
    return attached;
  }
  // A button report: byte 8 holds buttons 11..18, byte 9 buttons 1..8.
  Messages Buttons(const Attached& attached, uint8_t byte8, uint8_t byte9) {
    Bytes report(10, 0);
    report[1] = 0x80;
    report[8] = byte8;
    report[9] = byte9;
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
    EXPECT_TRUE(WaitForReader(attached));
    return m_log.TakeButtons();
  }
  // Any report: byte 1 the kind, then the data from byte 2 on.
  void Push(const Attached& attached, uint8_t kind, const std::string& data) {
    Bytes report(10, 0);
    report[1] = kind;
    std::copy(data.begin(), data.end(), report.begin() + 2);
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
    EXPECT_TRUE(WaitForReader(attached));
  }
  static Bytes Report(const Bytes& payload) {
    Bytes report(10, 0);
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
  }

  std::shared_ptr<simbus::SimNineByteMicrophone> microphone;
};

TEST_F(Tessaline2Bench, ArrivalReadsModelSerialAndTheModelsSettings) {
  struct Case {
    uint16_t model;
    const char* typeName;
    uint32_t sequenceEnabled;
    bool usMapper;
  };
  const Case cases[] = {
      {5260, "5260", 1, false}, {5262, "5262", 1, true}, {5274, "5274", 0, false},
      {5276, "5276", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Each model keeps its settings under its own type name: none sees another's.
    Attached attached = Attach(c.model, 550);
    ASSERT_TRUE(attached.device);
    auto* device = dynamic_cast<UsbTessaline2HidDevice*>(attached.device.get());
    ASSERT_NE(device, nullptr);
    uint16_t model = 0;
    EXPECT_EQ(device->GetZMRNumber(&model), ERR_NONE);
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(device->GetDeviceId(), (uint32_t{c.model} << 16) | 0x0911u);
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(device->GetDeviceType(), 2u);
    char serial[KVXUSB_SERIAL_NUMBER_BUFFER] = {};
    EXPECT_EQ(device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
    EXPECT_STREQ(serial, "AB123456");
    _KVXUSB_DeviceInfo info = {};
    EXPECT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_STREQ(info.FirmwareVersion, "550");
    EXPECT_EQ(device->GetSequenceEnabled(), c.sequenceEnabled);
    EXPECT_EQ(device->UsesUsMapper(), c.usMapper);
    m_list.reset();
    m_list = std::make_unique<UsbHidDeviceList>(ReportLevelFamilyFactory());
  }
}

TEST_F(Tessaline2Bench, ReportBitsReachTheirButtonsOnly) {
  struct Step {
    uint8_t byte8, byte9;
    Messages expected;
  };
  struct Case {
    uint16_t model;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // Record with the record sequence: stop released, record, stop; its release 7.
      {5260, {{0, 0x01, {3, 6, 2}}, {0, 0, {7}}}},
      // Without the record sequence the record button sends its own message.
      {5274, {{0, 0x01, {6}}, {0, 0, {7}}}},
      // Byte 9's top bit is button 8, byte 8's low bit button 11 (9 and 10 send nothing).
      {5274, {{0, 0x80, {42}}, {0, 0, {43}}, {0x01, 0, {22}}, {0, 0, {23}}}},
      // Byte 8's top bit is button 18, outside the mapped buttons, not button 19.
      {5274, {{0x40, 0, {40}}, {0, 0, {41}}, {0x80, 0, {}}, {0, 0, {}}}},
      // The US style sends its own record sequence.
      {5262, {{0, 0x01, {5, 6, 7, 4, 5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Attached attached = Attach(c.model);
    ASSERT_TRUE(attached.device);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(Buttons(attached, c.steps[i].byte8, c.steps[i].byte9), c.steps[i].expected)
          << "step " << i;
    }
    m_list.reset();
    m_list = std::make_unique<UsbHidDeviceList>(ReportLevelFamilyFactory());
  }
}

TEST_F(Tessaline2Bench, DirectModeRenumbersTheUsMessages) {
  struct Step {
    uint8_t byte9;
    Messages expected;
  };
  struct Case {
    uint32_t direct;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // Record: the whole sequence in one message, its release 7 as 29; stop 2/3 as 24/25.
      {1, {{0x01, {28}}, {0, {29}}, {0x02, {24}}, {0, {25}}}},
      // Without direct mode the release of record ends the recording first.
      {0, {{0x01, {5, 6, 7, 4, 5}}, {0, {6, 7}}, {0x02, {2}}, {0, {3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direct);
    Attached attached = Attach(5262);
    ASSERT_TRUE(attached.device);
    EXPECT_EQ(attached.device->SetDirectMode(c.direct), ERR_NONE);
    uint32_t direct = 7;
    EXPECT_EQ(attached.device->GetDirectMode(&direct), ERR_NONE);
    EXPECT_EQ(direct, c.direct);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(Buttons(attached, 0, c.steps[i].byte9), c.steps[i].expected) << "step " << i;
    }
    EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
    m_list.reset();
    m_list = std::make_unique<UsbHidDeviceList>(ReportLevelFamilyFactory());
  }
}

// In raw mode the report's button bits go out as one mask, once per change, and no button
// message is sent.
TEST_F(Tessaline2Bench, RawModeSendsTheButtonMask) {
  Attached attached = Attach(5274);
  ASSERT_TRUE(attached.device);
  EXPECT_EQ(attached.device->SetGQTConfiguration(3), ERR_NONE);
  struct Step {
    uint8_t byte8, byte9;
    std::vector<uint64_t> masks;
  };
  const Step steps[] = {
      {0, 0x10, {0x0001}},  // byte 9 bit 4
      {0, 0x10, {}},        // unchanged
      {0x20, 0x10, {0x0041}},  // byte 8 bit 5 too
      {0, 0, {0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << int{step.byte8} << "/" << int{step.byte9});
    Bytes report(10, 0);
    report[1] = 0x80;
    report[8] = step.byte8;
    report[9] = step.byte9;
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
    EXPECT_TRUE(WaitForReader(attached));
    std::vector<uint64_t> masks;
    for (const auto& message : m_log.Take()) {
      EXPECT_NE(message.uMsg, KVXUSB_MSG_BUTTON);
      if (message.uMsg == KVXUSB_MSG_BUTTON_STATE) masks.push_back(message.param1);
    }
    EXPECT_EQ(masks, step.masks);
  }
}

// A barcode arrives 8 bytes per report and goes out once, when its end arrived, with its
// length as dwParam2.
TEST_F(Tessaline2Bench, BarcodeIsSentOnceWhole) {
  Attached attached = Attach(5274);
  ASSERT_TRUE(attached.device);
  std::vector<std::string> texts;
  m_log.hook = [&](const kvxtest::DeviceMessage& message) {
    if (message.uMsg == KVXUSB_MSG_BARCODE) {
      texts.emplace_back(reinterpret_cast<const char*>(static_cast<uintptr_t>(message.param1)));
    }
  };
  Push(attached, 0x85, "ABCDEFGH");
  Push(attached, 0x85, "IJKLMNOP");
  EXPECT_TRUE(m_log.Take().empty());
  Push(attached, 0x85, std::string("QRST\0\0\0\0", 8));
  std::vector<uint64_t> lengths;
  for (const auto& message : m_log.Take()) {
    if (message.uMsg == KVXUSB_MSG_BARCODE) lengths.push_back(message.param2);
  }
  EXPECT_EQ(lengths, std::vector<uint64_t>{20});
  EXPECT_EQ(texts, std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST"});
  // The next barcode starts empty.
  Push(attached, 0x85, std::string("XY\0", 3));
  EXPECT_EQ(texts.back(), "XY");
  m_log.hook = nullptr;
}

// A report cut before the bytes its kind reads is dropped: the zeros after the cut are no
// button releases and no end of a barcode.
TEST_F(Tessaline2Bench, ReportsCutShortAreDropped) {
  Attached attached = Attach(5274);
  ASSERT_TRUE(attached.device);
  std::vector<std::string> texts;
  m_log.hook = [&](const kvxtest::DeviceMessage& message) {
    if (message.uMsg == KVXUSB_MSG_BARCODE) {
      texts.emplace_back(reinterpret_cast<const char*>(static_cast<uintptr_t>(message.param1)));
    }
  };
  EXPECT_EQ(Buttons(attached, 0, 0x80), (Messages{42}));
  m_bus.ShortNextRead(attached.id, 9);
  EXPECT_EQ(Buttons(attached, 0, 0), Messages{});  // not a release of button 8
  EXPECT_EQ(Buttons(attached, 0, 0), (Messages{43}));
  Push(attached, 0x85, "ABCDEFGH");
  m_bus.ShortNextRead(attached.id, 6);
  Push(attached, 0x85, "IJKLMNOP");  // arrives as "IJKL" and zeros: dropped
  EXPECT_TRUE(texts.empty());
  Push(attached, 0x85, std::string("QR\0", 3));
  EXPECT_EQ(texts, std::vector<std::string>{"ABCDEFGHQR"});
  m_log.hook = nullptr;
}

TEST_F(Tessaline2Bench, LedCallsGoThroughTheCommandChannel) {
  Attached attached = Attach(5274);
  ASSERT_TRUE(attached.device);
  struct Case {
    uint32_t led, offset, state;
    std::vector<Bytes> written;
  };
  const Case cases[] = {
      {0, 1, 2, {Report({0x02, 0, 0, 0, 0, 0, 0x80, 0, 0})}},
      {0, 2, 1, {}},    // the first LEDs have no third field
      {7, 0, 1, {}},    // no such LED
      {1, 0, 102, {}},  // not a state
      // States the two bits of a field can't hold would spill into the neighbouring LED.
      {1, 0, 4, {}},
      {2, 1, 100, {}},
      {0, 0, 101, {Report({0x02})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.led << "/" << c.offset << "/" << c.state);
    EXPECT_EQ(attached.device->SetLED(c.led, c.offset, c.state), ERR_NONE);
    EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), c.written);
  }
  // LED mode 103 is LED 1's second field state 1.
  EXPECT_EQ(attached.device->SetLedMode(103), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            (std::vector<Bytes>{Report({0x02, 0, 0, 0, 0, 0, 0x40, 0, 0})}));
}

}  // namespace
