// The second-generation microphone's command slots over the simulated nine-byte microphone:
// the exact reports each slot writes, what it gives back, the gates of the HID version, the
// code page and the model, and the replay of recorded button events.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimBus/SimNineByteMicrophone.h"
#include "families/handmicrophones/UsbTessaline2BarcodeHidDevice.h"
#include "families/handmicrophones/UsbTessaline2HidDevice.h"
#include "family_bench.h"

using familytest::FamilyBench;
using simbus::Bytes;

namespace {

using Tl2 = UsbTessaline2HidDevice;
using Call = std::function<HidManagerError(Tl2&)>;

// A written output report: report id 0, then the payload, zero-padded.
Bytes Out(const Bytes& payload) {
  Bytes report(10, 0);
  std::copy(payload.begin(), payload.end(), report.begin() + 1);
  return report;
}

// The device with its replay within reach of the tests.
class ReplayProbe : public UsbTessaline2HidDevice {
 public:
  using UsbTessaline2HidDevice::ReplayButtonEvents;
};

class Tessaline2Commands : public FamilyBench {
 protected:
  Tessaline2Commands() {
    DeviceFactory factory = ReportLevelFamilyFactory();
    factory.SetCreator("UsbTessaline2HidDevice", [] { return std::make_shared<ReplayProbe>(); });
    m_factory = factory;
    m_list = std::make_unique<UsbHidDeviceList>(m_factory);
  }

  Tl2* Attach(uint16_t model, uint16_t version, uint16_t product = 5274) {
    simbus::SimMicrophoneSpec spec;
    spec.product = product;
    spec.model = model;
    spec.version = version;
    spec.serial = "AB123456";
    microphone = std::make_shared<simbus::SimNineByteMicrophone>(spec);
    m_attached = FamilyBench::Attach(simbus::MicrophoneDevice(microphone));
    m_bus.TakeWrittenReports(m_attached.id);
    return dynamic_cast<Tl2*>(m_attached.device.get());
  }
  void Detach() {
    m_attached = {};
    m_list = std::make_unique<UsbHidDeviceList>(m_factory);
  }
  std::vector<Bytes> Written() { return m_bus.TakeWrittenReports(m_attached.id); }

  DeviceFactory m_factory;
  Attached m_attached;
  std::shared_ptr<simbus::SimNineByteMicrophone> microphone;
};

struct SlotCase {
  const char* name;
  Call call;
  HidManagerError status;
  std::vector<Bytes> written;
};

void RunSlotCases(Tl2& device, const std::vector<SlotCase>& cases,
                  const std::function<std::vector<Bytes>()>& written) {
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(device), c.status);
    EXPECT_EQ(written(), c.written);
  }
}

// A model with a code page (5280) on a device recent enough for every slot.
TEST_F(Tessaline2Commands, EachSlotWritesItsCommand) {
  Tl2* device = Attach(5280, 600);
  ASSERT_NE(device, nullptr);
  ConfigEvents event = {};
  int32_t trigger = -1;
  uint32_t value = 99;
  TrackballSensitivity sensitivity = {};
  uint16_t first = 0x10, second = 0;
  uint8_t third = 0;
  const std::vector<SlotCase> cases = {
      {"SetTest", [](Tl2& d) { return d.SetTest(5); }, ERR_NONE, {Out({0x99, 5})}},
      {"SetTest beyond a byte", [](Tl2& d) { return d.SetTest(256); }, ERR_INVALID_PARAMETER,
       {}},
      // The stored event is asked first; only a different one is written.
      {"AssignButtonToEvent",
       [](Tl2& d) { return d.AssignButtonToEvent(ConfigButtons{3}, ConfigEvents{9}); }, ERR_NONE,
       {Out({0x81, 0, 0, 0, 0, 0, 0, 0, 3}), Out({0x01, 0, 0, 0, 0, 0, 0, 3, 9})}},
      {"AssignButtonToEvent unchanged",
       [](Tl2& d) { return d.AssignButtonToEvent(ConfigButtons{3}, ConfigEvents{9}); }, ERR_NONE,
       {Out({0x81, 0, 0, 0, 0, 0, 0, 0, 3})}},
      {"AssignButtonToEvent with the trigger bit",
       [](Tl2& d) { return d.AssignButtonToEvent(ConfigButtons{3}, ConfigEvents{128}); },
       ERR_INVALID_PARAMETER, {}},
      {"GetButtonEvent",
       [&](Tl2& d) { return d.GetButtonEvent(ConfigButtons{3}, &event); }, ERR_NONE,
       {Out({0x81, 0, 0, 0, 0, 0, 0, 0, 3})}},
      {"SetBarcodeTriggerButton",
       [](Tl2& d) { return d.SetBarcodeTriggerButton(ConfigButtons{3}, 1); }, ERR_NONE,
       {Out({0x81, 0, 0, 0, 0, 0, 0, 0, 3}), Out({0x01, 0, 0, 0, 0, 0, 0, 3, 0x89})}},
      {"GetBarcodeTriggerButton",
       [&](Tl2& d) { return d.GetBarcodeTriggerButton(ConfigButtons{3}, &trigger); }, ERR_NONE,
       {Out({0x81, 0, 0, 0, 0, 0, 0, 0, 3})}},
      {"SetTL2Mode", [](Tl2& d) { return d.SetTL2Mode(1); }, ERR_NONE,
       {Out({0x23, 0, 0, 0, 0, 0, 0, 0, 1})}},
      {"GetTL2Mode", [&](Tl2& d) { return d.GetTL2Mode(&value); }, ERR_NONE, {Out({0xA3})}},
      // The flags keep the answered sensitivity, the sensitivity the answered flags.
      {"SetDeviceConfiguration flags", [](Tl2& d) { return d.SetDeviceConfiguration(0x41u); },
       ERR_NONE, {Out({0x83}), Out({0x03, 0, 0, 0, 0, 0, 0, 0, 0x41})}},
      {"SetDeviceConfiguration flags beyond a byte",
       [](Tl2& d) { return d.SetDeviceConfiguration(0x100u); }, ERR_INVALID_PARAMETER, {}},
      {"SetTrackballSensitivity",
       [](Tl2& d) { return d.SetTrackballSensitivity(TrackballSensitivity{2}); }, ERR_NONE,
       {Out({0x83}), Out({0x03, 0, 0, 0, 0, 0, 0, 2, 0x41})}},
      {"SetTrackballSensitivity invalid",
       [](Tl2& d) { return d.SetTrackballSensitivity(TrackballSensitivity{3}); },
       ERR_INVALID_PARAMETER, {}},
      {"GetTrackballSensitivity",
       [&](Tl2& d) { return d.GetTrackballSensitivity(&sensitivity); }, ERR_NONE, {Out({0x83})}},
      {"WriteCodepage", [](Tl2& d) { return d.WriteCodepage(0x10, 0x20, 0x30); }, ERR_NONE,
       {Out({0x04, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30})}},
      {"WriteCodepage beyond a byte", [](Tl2& d) { return d.WriteCodepage(0x100, 0, 0); },
       ERR_INVALID_PARAMETER, {}},
      {"ReadCodepage", [&](Tl2& d) { return d.ReadCodepage(&first, &second, &third); },
       ERR_NONE, {Out({0x04, 0, 0, 0, 0, 0, 0xFF, 0x10, 0})}},
      // All LEDs off first, then the state's pattern.
      {"DisplayState 7", [](Tl2& d) { return d.DisplayState(7); }, ERR_NONE,
       {Out({0x02}), Out({0x02, 0, 0, 0, 0, 0, 0x0C, 0, 0})}},
      {"DisplayState 6", [](Tl2& d) { return d.DisplayState(6); }, ERR_NONE,
       {Out({0x02}), Out({0x02, 0, 0, 0, 0, 0, 0, 0x30, 0}),
        Out({0x02, 0, 0, 0, 0, 0, 0x03, 0x30, 0})}},
      {"DisplayState 10", [](Tl2& d) { return d.DisplayState(10); }, ERR_NONE,
       {Out({0x02}), Out({0x02, 0, 0, 0, 0, 0, 0x30, 0, 0}),
        Out({0x02, 0, 0, 0, 0, 0, 0xF0, 0, 0})}},
      {"DisplayState other", [](Tl2& d) { return d.DisplayState(99); }, ERR_NONE,
       {Out({0x02})}},
      {"DisplayState identify", [](Tl2& d) { return d.DisplayState(13); }, ERR_NOT_SUPPORTED,
       {}},
      {"AssignButtonToMessage", [](Tl2& d) { return d.AssignButtonToMessage(18, 4, 0); },
       ERR_NONE, {}},
      {"AssignButtonToMessage 19", [](Tl2& d) { return d.AssignButtonToMessage(19, 4, 0); },
       ERR_INVALID_PARAMETER, {}},
  };
  RunSlotCases(*device, cases, [&] { return Written(); });
  EXPECT_EQ(event, ConfigEvents{9});
  EXPECT_EQ(trigger, 1);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(sensitivity, TrackballSensitivity{2});
  EXPECT_EQ(first, 0x10);
  EXPECT_EQ(second, 0x20);
  EXPECT_EQ(third, 0x30);
  uint32_t flags = 0;
  EXPECT_EQ(device->GetDeviceConfiguration(&flags), ERR_NONE);
  EXPECT_EQ(flags, 0x41u);
}

// The record holds the flags word's bits (the masked values) and the sensitivity; a record
// whose sensitivity the device can't take changes nothing.
TEST_F(Tessaline2Commands, ConfigurationRecordMapsTheFlagsWord) {
  Tl2* device = Attach(5274, 600);
  ASSERT_NE(device, nullptr);
  KVXUSB_DeviceConfiguration record = {};
  record.dwTrackballSensitivity = 1;
  record.dwFlagBit0 = 1;
  record.dwFlagBit1 = 1;
  record.dwFlagBit5 = 7;
  EXPECT_EQ(device->SetDeviceConfiguration(record), ERR_NONE);
  EXPECT_EQ(Written(), (std::vector<Bytes>{Out({0x83}), Out({0x03, 0, 0, 0, 0, 0, 0, 0, 0x23}),
                                           Out({0x83}), Out({0x03, 0, 0, 0, 0, 0, 0, 1, 0x23})}));
  KVXUSB_DeviceConfiguration read;
  std::memset(&read, 0xEE, sizeof(read));
  EXPECT_EQ(device->GetDeviceConfiguration(&read), ERR_NONE);
  KVXUSB_DeviceConfiguration expected = {};
  expected.dwTrackballSensitivity = 1;
  expected.dwFlagBit0 = 1;
  expected.dwFlagBit1 = 2;
  expected.dwFlagBit5 = 32;
  EXPECT_EQ(std::memcmp(&read, &expected, sizeof(read)), 0);
  EXPECT_EQ(Written(), (std::vector<Bytes>{Out({0x83}), Out({0x83})}));

  record.dwTrackballSensitivity = 3;
  record.dwFlagBit6 = 1;
  EXPECT_EQ(device->SetDeviceConfiguration(record), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Written().empty());
}

// Which slots the HID version and the model open.
TEST_F(Tessaline2Commands, VersionAndModelGates) {
  struct Case {
    const char* name;
    uint16_t model, version;
    Call call;
    HidManagerError status;
    std::vector<Bytes> written;
  };
  uint32_t mode = 7;
  uint16_t first = 1, second = 0;
  uint8_t third = 0;
  const Case cases[] = {
      {"SetTL2Mode on 550", 5274, 550, [](Tl2& d) { return d.SetTL2Mode(1); }, ERR_NONE, {}},
      {"GetTL2Mode on 550", 5274, 550, [&](Tl2& d) { return d.GetTL2Mode(&mode); }, ERR_NONE, {}},
      {"SetTL2Mode on 551", 5274, 551, [](Tl2& d) { return d.SetTL2Mode(2); }, ERR_NONE,
       {Out({0x23, 0, 0, 0, 0, 0, 0, 0, 2})}},
      {"SetTrackballSensitivity on 264", 5274, 264,
       [](Tl2& d) { return d.SetTrackballSensitivity(TrackballSensitivity{1}); },
       ERR_NOT_SUPPORTED, {}},
      {"SetTrackballSensitivity on 265", 5274, 265,
       [](Tl2& d) { return d.SetTrackballSensitivity(TrackballSensitivity{1}); }, ERR_NONE,
       {Out({0x83}), Out({0x03, 0, 0, 0, 0, 0, 0, 1, 0})}},
      {"WriteCodepage without a code page", 5274, 600,
       [](Tl2& d) { return d.WriteCodepage(1, 2, 3); }, ERR_NOT_SUPPORTED, {}},
      {"ReadCodepage without a code page", 5282, 600,
       [&](Tl2& d) { return d.ReadCodepage(&first, &second, &third); }, ERR_NONE,
       {Out({0x04, 0, 0, 0, 0, 0, 0xFF, 1, 0})}},
      {"ReadCodepage on 5284", 5274, 600,
       [&](Tl2& d) { return d.ReadCodepage(&first, &second, &third); }, ERR_NOT_SUPPORTED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tl2* device = Attach(c.model, c.version);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(c.call(*device), c.status);
    EXPECT_EQ(Written(), c.written);
    Detach();
  }
  EXPECT_EQ(mode, 0u);
}

// The model number and the serial number change on the device and in the stored copies, and
// only when the device took them.
TEST_F(Tessaline2Commands, IdentityChangesAreStoredWhenTaken) {
  struct Case {
    const char* name;
    uint16_t model;
    bool failWrite;
    uint16_t newModel;
    HidManagerError status;
    std::vector<Bytes> written;
    uint16_t storedModel;
  };
  const Case cases[] = {
      {"non-premium", 5274, false, 5000, ERR_NONE, {Out({0x07, 0, 0, 0, 0, 0, 0, 0x13, 0x88})},
       5000},
      {"premium: not a model it can become", 3500, false, 5000, ERR_INVALID_PARAMETER, {}, 3500},
      {"write fails", 5274, true, 5000, ERR_WRITE_REPORT,
       {}, 5274},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tl2* device = Attach(c.model, 600);
    ASSERT_NE(device, nullptr);
    if (c.failWrite) m_bus.FailNextWrite(m_attached.id, ERROR_GEN_FAILURE);
    EXPECT_EQ(device->SetZMRNumber(c.newModel), c.status);
    EXPECT_EQ(Written(), c.written);
    uint16_t model = 0;
    EXPECT_EQ(device->GetZMRNumber(&model), ERR_NONE);
    EXPECT_EQ(model, c.storedModel);
    EXPECT_EQ(device->GetDeviceId(), (uint32_t{c.storedModel} << 16) | 0x0911u);
    Detach();
  }

  struct SerialCase {
    const char* text;
    bool failWrite;
    HidManagerError status;
    std::vector<Bytes> written;
    const char* stored;
  };
  const SerialCase serials[] = {
      {"XY12", false, ERR_NONE, {Out({0x06, 'X', 'Y', '1', '2', 0, 0, 0, 0})}, "XY12"},
      {"ABCDEFGHIJ", false, ERR_NONE, {Out({0x06, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'})},
       "ABCDEFGH"},
      {"ZZZZ", true, ERR_WRITE_REPORT, {}, "ABCDEFGH"},
  };
  Tl2* device = Attach(5274, 600);
  ASSERT_NE(device, nullptr);
  for (const SerialCase& c : serials) {
    SCOPED_TRACE(c.text);
    if (c.failWrite) m_bus.FailNextWrite(m_attached.id, ERROR_GEN_FAILURE);
    EXPECT_EQ(device->SetSerialNumber(c.text), c.status);
    EXPECT_EQ(Written(), c.written);
    char serial[KVXUSB_SERIAL_NUMBER_BUFFER] = {};
    EXPECT_EQ(device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
    EXPECT_STREQ(serial, c.stored);
    _KVXUSB_DeviceDescription description = {};
    EXPECT_EQ(device->GetDeviceDescription(&description), ERR_NONE);
    EXPECT_STREQ(description.szSerialNumber, c.stored);
  }
}

// The block's first 9 bytes are the query; the answer replaces them and nothing after them.
TEST_F(Tessaline2Commands, TransferSettingsSendsTheBlock) {
  Tl2* device = Attach(5274, 600);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->SetTest(0), ERR_NONE);
  ASSERT_EQ(device->SetDeviceConfiguration(0x05u), ERR_NONE);
  Written();
  std::array<uint8_t, KVXUSB_TRANSFER_BLOCK_SIZE> block;
  block.fill(0xEE);
  std::fill(block.begin(), block.begin() + 9, 0);
  block[0] = 0x83;
  EXPECT_EQ(device->TransferSettings(1234, block.data()), ERR_NONE);
  EXPECT_EQ(Written(), std::vector<Bytes>{Out({0x83})});
  EXPECT_EQ(block[0], 0x83);
  EXPECT_EQ(block[8], 0x05);
  EXPECT_EQ(block[9], 0xEE);
  EXPECT_EQ(block.back(), 0xEE);
  EXPECT_EQ(device->TransferSettings(0, nullptr), ERR_INVALID_PARAMETER);
}

// Recorded button pairs (b1, b0) .. (b7, b6) replayed through the live mapper's style and
// switches: the messages it would send, none of them sent.
TEST_F(Tessaline2Commands, ReplayedButtonEventsGiveTheMapperMessages) {
  struct Case {
    const char* name;
    uint16_t model;
    uint32_t direct;
    uint32_t commandMode;  // 0: none
    std::array<uint8_t, 8> recorded;
    std::vector<uint16_t> messages;
  };
  const Case cases[] = {
      // Record pressed and released: the record sequence from a stopped device, then 7.
      {"Classic record", 5260, 0, 0, {0, 0x01, 0, 0, 0, 0, 0, 0}, {3, 6, 2, 7}},
      // Record pressed while play is held interrupts playing; releases in button order.
      {"Classic record while playing", 5260, 0, 0, {0, 0x04, 0, 0x05, 0, 0, 0, 0},
       {4, 5, 6, 4, 7, 5}},
      // The live record-sequence switch is used.
      {"Classic without the sequence", 5260, 0, 203, {0, 0x01, 0, 0, 0, 0, 0, 0}, {6, 7}},
      // The second byte of a pair is buttons 11..18: button 11 sends 22.
      {"Classic second byte", 5260, 0, 0, {0x01, 0, 0, 0, 0, 0, 0, 0}, {22, 23}},
      // Direct mode is ignored by the Classic style.
      {"Classic in direct mode", 5274, 1, 0, {0, 0x02, 0, 0, 0, 0, 0, 0}, {2, 3}},
      {"US record", 5262, 0, 0, {0, 0x01, 0, 0, 0, 0, 0, 0}, {5, 6, 7, 4, 5, 6, 7}},
      {"US record in direct mode", 5262, 1, 0, {0, 0x01, 0, 0x02, 0, 0, 0, 0},
       {28, 29, 24, 25}},
      // Return (button 4) pressed with stop held goes back to stop when released.
      {"US return", 5262, 0, 0, {0, 0x02, 0, 0x0A, 0, 0x02, 0, 0}, {2, 14, 15, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tl2* device = Attach(c.model, 600);
    ASSERT_NE(device, nullptr);
    auto* probe = dynamic_cast<ReplayProbe*>(device);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(device->SetDirectMode(c.direct), ERR_NONE);
    if (c.commandMode != 0) {
      EXPECT_EQ(device->SetCommandMode(0, c.commandMode), ERR_NONE);
    }
    m_log.Take();
    EXPECT_EQ(probe->ReplayButtonEvents(c.recorded), c.messages);
    // The replay starts from no button held each time.
    EXPECT_EQ(probe->ReplayButtonEvents(c.recorded), c.messages);
    EXPECT_TRUE(m_log.Take().empty());
    EXPECT_TRUE(Written().empty());
    Detach();
  }
}

// A failed exchange leaves the command channel open until the next one; closing the device
// closes it too, so no handle of an unplugged device stays open.
TEST_F(Tessaline2Commands, CloseReleasesAChannelAFailureLeftOpen) {
  Tl2* device = Attach(5274, 600);
  ASSERT_NE(device, nullptr);
  m_bus.FailNextWrite(m_attached.id, ERROR_GEN_FAILURE);
  EXPECT_EQ(device->SetTest(1), ERR_WRITE_REPORT);
  EXPECT_TRUE(device->CloseHidDevice());
  EXPECT_EQ(m_bus.OpenHandleCount(m_attached.id), 0);
}

// The barcode model differs from its base in its type names only.
TEST_F(Tessaline2Commands, BarcodeModelTypeNames) {
  struct Case {
    uint16_t product, model;
    const char* typeName;
  };
  const Case cases[] = {
      {5284, 5280, "5280"}, {5284, 5282, "5282"}, {5184, 5284, "5284"}, {5284, 5274, "5282"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Tl2* device = Attach(c.model, 600, c.product);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<UsbTessaline2BarcodeHidDevice*>(device), nullptr);
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(device->GetDeviceType(), 2u);
    EXPECT_EQ(device->GetDeviceId(), (uint32_t{c.model} << 16) | 0x0911u);
    Detach();
  }
}

}  // namespace
