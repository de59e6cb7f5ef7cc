// The wireless microphone over the simulated wireless microphone: what it reads at arrival and
// when that fails, the exact requests its operations write, its LED state bytes, its status and
// button reports (also cut short), and the firmware upgrade on the wire with its refusals and a
// close while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogRecords.h"
#include "SimBus/SimTlaMicrophone.h"
#include "families/handmicrophones/UsbTessalineAirHidDevice.h"
#include "family_bench.h"
#include "kvxusblb/testing/Watchdog.h"

using familytest::FamilyBench;
using kvxtest::DeviceMessage;
using simbus::Bytes;

namespace {

// A request as written: report id 0, then the frame (command first), zero-padded to 64 bytes.
Bytes Request(const Bytes& frame) {
  Bytes report(65, 0);
  std::copy(frame.begin(), frame.end(), report.begin() + 1);
  return report;
}
std::vector<Bytes> Requests(std::initializer_list<Bytes> frames) {
  std::vector<Bytes> reports;
  for (const Bytes& frame : frames) reports.push_back(Request(frame));
  return reports;
}

Bytes Image(size_t size) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
  return image;
}

ConfigButtons Button(uint32_t button) { return static_cast<ConfigButtons>(button); }
ConfigEvents Event(uint32_t event) { return static_cast<ConfigEvents>(event); }

bool IsStatus(const DeviceMessage& m, uint32_t status) {
  return m.uMsg == KVXUSB_MSG_STATUS && m.param1 == status;
}

std::vector<uint64_t> StatusValues(const std::vector<DeviceMessage>& messages, uint32_t status) {
  std::vector<uint64_t> values;
  for (const DeviceMessage& m : messages) {
    if (IsStatus(m, status)) values.push_back(m.param2);
  }
  return values;
}

class WirelessMicrophoneBench : public FamilyBench {
 protected:
  Attached Attach(const std::string& description) {
    simbus::SimTlaMicrophoneSpec spec;
    std::string error;
    EXPECT_TRUE(simbus::ParseTlaMicrophoneSpecText(description, spec, error)) << error;
    microphone = std::make_shared<simbus::SimTlaMicrophone>(spec);
    Attached attached = FamilyBench::Attach(simbus::TlaMicrophoneDevice(microphone));
    device = dynamic_cast<UsbTessalineAirHidDevice*>(attached.device.get());
    EXPECT_NE(device, nullptr);
    arrivalWrites = m_bus.TakeWrittenReports(attached.id);
    return attached;
  }
  void Restart() {
    device = nullptr;
    m_list.reset();
    m_list = std::make_unique<UsbHidDeviceList>(ReportLevelFamilyFactory());
    m_log.Take();
  }
  // One input report, handled: the messages it gave.
  std::vector<DeviceMessage> Push(const Attached& attached, const Bytes& report) {
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
    EXPECT_TRUE(WaitForReader(attached));
    return m_log.Take();
  }
  bool WaitForUpgradeEnd() {
    return m_log.WaitFor([](const DeviceMessage& m) {
      return (IsStatus(m, KVXUSB_STATUS_UPGRADE_PROGRESS) && m.param2 == 100) ||
             IsStatus(m, KVXUSB_STATUS_UPGRADE_DONE);
    });
  }

  std::shared_ptr<simbus::SimTlaMicrophone> microphone;
  UsbTessalineAirHidDevice* device = nullptr;
  std::vector<Bytes> arrivalWrites;
};

TEST_F(WirelessMicrophoneBench, ArrivalReadsStatusIdentityAndFirmware) {
  struct Case {
    const char* description;
    uint16_t model;
    const char* typeName;
    bool usMapper;
    uint32_t sequenceEnabled;
  };
  const Case cases[] = {
      {"3000 as=tla serial=AB12CD34 fw=4.17", 3000, "3000", false, 0},
      {"3000 as=tla model=3010 serial=AB12CD34 fw=4.17", 3010, "3010", true, 1},
      {"3000 as=tla model=3020 serial=AB12CD34 fw=4.17", 3020, "3020", false, 1},
      // Status reports before every answer are read over, not taken as answers.
      {"3000 as=tla model=3020 serial=AB12CD34 fw=4.17 events=3", 3020, "3020", false, 1},
      // The settings go by type name: this one finds the record-sequence switch model 3000
      // stored under "3000".
      {"3000 as=tla model=3030 serial=AB12CD34 fw=4.17", 3030, "3000", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Attach(c.description);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(arrivalWrites, Requests({{0x88}, {0x87}, {0x86}, {0x91}}));
    EXPECT_STREQ(device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(device->GetDeviceType(), 4u);
    EXPECT_EQ(device->GetDeviceId(), MakeDevId(0x0911, c.model));
    EXPECT_EQ(device->UsesUsMapper(), c.usMapper);
    EXPECT_EQ(device->GetSequenceEnabled(), c.sequenceEnabled);
    EXPECT_STREQ(device->StoredSerialNumber(), "AB12CD34");
    _KVXUSB_DeviceInfo info = {};
    EXPECT_EQ(device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_EQ(info.wFirmwareMajor, 4);
    EXPECT_EQ(info.wFirmwareMinor, 17);
    const auto status = device->StoredStatus();
    EXPECT_EQ(status.field0, 0u);
    EXPECT_EQ(status.field2, 1u);
    Restart();
  }
}

TEST_F(WirelessMicrophoneBench, InitializeFailsWhenTheStatusReadFails) {
  struct Case {
    const char* what;
    bool busy;
    bool muted;
  };
  // A busy answer (36) is a failure like no answer at all: nothing more is asked.
  const Case cases[] = {{"busy", true, false}, {"no answer", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attached attached = Attach("3000 as=tla model=3010");
    ASSERT_NE(device, nullptr);
    microphone->SetBusy(c.busy);
    if (c.muted) microphone->SetMutedCommand(0x88);
    EXPECT_EQ(device->Initialize(), 0);
    for (const Bytes& written : m_bus.TakeWrittenReports(attached.id)) {
      EXPECT_EQ(written[1], 0x88);
    }
    Restart();
  }
}

TEST_F(WirelessMicrophoneBench, CommandsWriteTheirRequestsAndTheDeviceKeepsThem) {
  Attached attached = Attach("3000 as=tla serial=AB12CD34");
  ASSERT_NE(device, nullptr);

  EXPECT_EQ(device->SetZMRNumber(0x0BC2), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), Requests({{0x07, 0x0B, 0xC2}}));
  EXPECT_EQ(microphone->Model(), 0x0BC2);
  EXPECT_EQ(device->GetDeviceId(), MakeDevId(0x0911, 0x0BC2));
  uint16_t model = 0;
  EXPECT_EQ(device->GetZMRNumber(&model), ERR_NONE);
  EXPECT_EQ(model, 0x0BC2);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), Requests({{0x87}}));

  // At most 8 characters go out and are stored.
  EXPECT_EQ(device->SetSerialNumber("NEWSERIAL9"), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            Requests({{0x06, 'N', 'E', 'W', 'S', 'E', 'R', 'I', 'A'}}));
  EXPECT_EQ(microphone->Serial(), "NEWSERIA");
  EXPECT_STREQ(device->StoredSerialNumber(), "NEWSERIA");
  char serial[KVXUSB_SERIAL_NUMBER_BUFFER] = {};
  EXPECT_EQ(device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
  EXPECT_STREQ(serial, "NEWSERIA");
  EXPECT_EQ(device->SetSerialNumber(nullptr), ERR_INVALID_PARAMETER);
  m_bus.TakeWrittenReports(attached.id);

  EXPECT_EQ(device->DisplayState(13), ERR_NONE);
  EXPECT_EQ(device->SetTest('T'), ERR_NONE);
  EXPECT_EQ(device->SetTest(0), ERR_INVALID_PARAMETER);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), Requests({{0x0B}, {0x99, 'T'}}));
  EXPECT_EQ(microphone->IdentifyCount(), 1);
  EXPECT_EQ(microphone->TestText(), "T");

  _KVXUSB_DeviceStatus status = {};
  EXPECT_EQ(device->GetDeviceStatus(&status), ERR_NONE);
  EXPECT_EQ(status.dwStatus[2], 1u);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), Requests({{0x88}}));

  // Modes touch no device; 220 is not one of this device's. Only model 3000 keeps its plain
  // record button, and the model is 0x0BC2 now.
  EXPECT_EQ(device->SetCommandMode(0, 202), ERR_NONE);
  EXPECT_EQ(device->GetSequenceEnabled(), 1u);
  EXPECT_EQ(device->SetCommandMode(0, 203), ERR_NONE);
  EXPECT_EQ(device->GetSequenceEnabled(), 0u);
  EXPECT_EQ(device->SetZMRNumber(3000), ERR_NONE);
  EXPECT_EQ(device->SetCommandMode(0, 202), ERR_NONE);
  EXPECT_EQ(device->GetSequenceEnabled(), 0u);
  m_bus.TakeWrittenReports(attached.id);
  EXPECT_EQ(device->SetCommandMode(0, 220), ERR_NOT_SUPPORTED);
  EXPECT_EQ(device->SetBarcodeTriggerButton(Button(1), 1), ERR_NONE);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
}

TEST_F(WirelessMicrophoneBench, LedStateBytes) {
  Attached attached = Attach("3000 as=tla");
  ASSERT_NE(device, nullptr);
  struct Case {
    const char* what;
    std::function<HidManagerError()> call;
    std::vector<Bytes> written;  // the state bytes so far, as sent
  };
  const Case cases[] = {
      {"LED 1 has no field: the bytes go out unchanged", [&] { return device->SetLED(0, 0, 1); },
       Requests({{0x02, 0x00, 0x00}})},
      {"LED 2, kind 0", [&] { return device->SetLED(1, 0, 2); }, Requests({{0x02, 0x02, 0x00}})},
      {"LED 3, kind 1: bit pair 3", [&] { return device->SetLED(2, 1, 3); },
       Requests({{0x02, 0xC2, 0x00}})},
      {"LED 5: byte 2, pair 1", [&] { return device->SetLED(4, 2, 1); },
       Requests({{0x02, 0xC2, 0x04}})},
      {"LED 3, kind 2 lands outside byte 1", [&] { return device->SetLED(2, 2, 1); }, {}},
      {"state 4 fits no field", [&] { return device->SetLED(1, 0, 4); }, {}},
      {"LEDs 1 and 2 have no kind 2", [&] { return device->SetLED(1, 2, 1); }, {}},
      {"no LED 8", [&] { return device->SetLED(7, 0, 1); }, {}},
      {"LED mode 106: LED 2, kind 1, state 3", [&] { return device->SetLedMode(106); },
       Requests({{0x02, 0xCE, 0x04}})},
      {"LED mode 101 clears both bytes", [&] { return device->SetLedMode(101); },
       Requests({{0x02, 0x00, 0x00}})},
      {"display state 8: all off, then LEDs 2 and 3 kind 0 state 1",
       [&] { return device->DisplayState(8); },
       Requests({{0x02, 0x00, 0x00}, {0x02, 0x01, 0x00}, {0x02, 0x11, 0x00}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), ERR_NONE);
    EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), c.written);
  }
  EXPECT_EQ(microphone->LedBytes(), (std::array<uint8_t, 2>{0x11, 0x00}));
}

TEST_F(WirelessMicrophoneBench, ButtonEventsKeepTheDevicesFlagAndSkipTheEventHeld) {
  struct Case {
    uint8_t held;  // as the device holds it
    uint32_t requested;
    std::vector<Bytes> written;
  };
  const Case cases[] = {
      {5, 5, Requests({{0x81, 3}})},
      {0x85, 5, Requests({{0x81, 3}})},
      {5, 6, Requests({{0x81, 3}, {0x01, 3, 6}})},
      {0x85, 6, Requests({{0x81, 3}, {0x01, 3, 0x86}})},
  };
  Attached attached = Attach("3000 as=tla");
  ASSERT_NE(device, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.held} << " -> " << c.requested);
    microphone->SetButtonEventByte(3, c.held);
    EXPECT_EQ(device->AssignButtonToEvent(Button(3), Event(c.requested)), ERR_NONE);
    EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), c.written);
    ConfigEvents event{};
    EXPECT_EQ(device->GetButtonEvent(Button(3), &event), ERR_NONE);
    EXPECT_EQ(static_cast<uint32_t>(event), c.requested);
    m_bus.TakeWrittenReports(attached.id);
  }
  // Buttons and events without a device-side event.
  EXPECT_EQ(device->AssignButtonToEvent(Button(7), Event(1)), ERR_NOT_SUPPORTED);
  EXPECT_EQ(device->AssignButtonToEvent(Button(1), Event(16)), ERR_NOT_SUPPORTED);
  EXPECT_EQ(device->AssignButtonToEvent(Button(19), Event(1)), ERR_INVALID_PARAMETER);
  ConfigEvents event{};
  EXPECT_EQ(device->GetButtonEvent(Button(15), &event), ERR_NOT_SUPPORTED);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
}

TEST_F(WirelessMicrophoneBench, ConfigurationRecordMapping) {
  Attached attached = Attach("3000 as=tla");
  ASSERT_NE(device, nullptr);

  _KVXUSB_DeviceConfiguration record = {};
  record.dwTrackballSensitivity = 3;
  EXPECT_EQ(device->SetDeviceConfiguration(record), ERR_INVALID_PARAMETER);
  record.dwTrackballSensitivity = 2;
  record.wConfigByte6 = 256;
  EXPECT_EQ(device->SetDeviceConfiguration(record), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());

  record = {};
  record.dwTrackballSensitivity = 255;
  record.dwFlagBit0 = 0x40;  // flags go out as 0/1
  record.dwFlagBit4 = 7;
  record.wConfigByte6 = 0x12;
  EXPECT_EQ(device->SetDeviceConfiguration(record), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            Requests({{0x03, 255, 0, 1, 0, 0, 0, 0, 0, 0x12, 0, 0, 0, 0, 1}}));

  // The flags word: read the record, change its flag fields, write it back.
  EXPECT_EQ(device->SetDeviceConfiguration(uint32_t{0x04 | 0x40}), ERR_NONE);
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            Requests({{0x83}, {0x03, 255, 0, 0, 1, 0, 1, 0, 0, 0x12, 0, 0, 0, 0, 0}}));
  uint32_t flags = 0;
  EXPECT_EQ(device->GetDeviceConfiguration(&flags), ERR_NONE);
  EXPECT_EQ(flags, 0x44u);
  TrackballSensitivity sensitivity{};
  EXPECT_EQ(device->GetTrackballSensitivity(&sensitivity), ERR_NONE);
  EXPECT_EQ(static_cast<uint32_t>(sensitivity), 255u);
}

TEST_F(WirelessMicrophoneBench, StatusReportsAndTheReadinessGate) {
  Attached attached = Attach("3000 as=tla");
  ASSERT_NE(device, nullptr);
  struct Sent {
    uint32_t msg;
    uint64_t param1, param2;
  };
  struct Case {
    const char* what;
    std::array<uint8_t, 4> report;  // bytes 2, 4, 5, 6
    std::vector<Sent> sent;
    bool ready;
  };
  const Case cases[] = {
      {"byte 5 alone: exactly one 22", {0, 0, 1, 1}, {{KVXUSB_MSG_STATUS, 22, 0}}, true},
      {"nothing changed", {0, 0, 0, 1}, {}, true},
      {"field 0 docked", {2, 0, 0, 1}, {{KVXUSB_MSG_STATUS, 20, 2}}, false},
      {"field 0 back", {0, 0, 0, 1}, {{KVXUSB_MSG_STATUS, 20, 0}}, true},
      {"field 1 set: buttons 2 and 3 first",
       {0, 4, 0, 1},
       {{KVXUSB_MSG_BUTTON, 2, 0}, {KVXUSB_MSG_BUTTON, 3, 0}, {KVXUSB_MSG_STATUS, 21, 4}},
       false},
      {"all at once, in order",
       {1, 0, 9, 5},
       {{KVXUSB_MSG_STATUS, 20, 1}, {KVXUSB_MSG_STATUS, 21, 0}, {KVXUSB_MSG_STATUS, 22, 0},
        {KVXUSB_MSG_STATUS, 24, 5}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto messages = Push(attached, microphone->StatusReport(c.report[0], c.report[1],
                                                                  c.report[2], c.report[3]));
    ASSERT_EQ(messages.size(), c.sent.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].uMsg, c.sent[i].msg) << i;
      EXPECT_EQ(messages[i].param1, c.sent[i].param1) << i;
      EXPECT_EQ(messages[i].param2, c.sent[i].param2) << i;
    }
    // The gate: 36 without device access while not ready.
    EXPECT_EQ(device->SetZMRNumber(3000), c.ready ? ERR_NONE : ERR_DEVICE_BUSY);
    EXPECT_EQ(m_bus.TakeWrittenReports(attached.id).size(), c.ready ? 1u : 0u);
  }
}

TEST_F(WirelessMicrophoneBench, ButtonReportsWithTheirByteLayout) {
  Attached attached = Attach("3000 as=tla");
  ASSERT_NE(device, nullptr);
  kvxtest::ClearLogRecords();
  // Byte 3 holds buttons 1..8, byte 2 buttons 11..18; on model 3000 button 1 sends its 6.
  struct Case {
    uint8_t byte2, byte3;
    std::vector<uint64_t> buttons;
  };
  const Case cases[] = {
      {0x00, 0x01, {6}}, {0x00, 0x00, {7}}, {0x02, 0x00, {44}}, {0x00, 0x00, {45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.byte2} << "/" << int{c.byte3});
    std::vector<uint64_t> buttons;
    for (const DeviceMessage& m : Push(attached, microphone->ButtonReport(c.byte2, c.byte3))) {
      if (m.uMsg == KVXUSB_MSG_BUTTON) buttons.push_back(m.param1);
    }
    EXPECT_EQ(buttons, c.buttons);
  }
  EXPECT_EQ(kvxtest::CountLogRecords("VALUE", "m_dwChangesInReport="), 4);
}

TEST_F(WirelessMicrophoneBench, ShortReportsAndAnswers) {
  // Six-byte input reports: the status answer lacks field 2 and the status report its byte 6.
  Attached attached = Attach("3000 as=tla model=3010 input=6");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(arrivalWrites, Requests({{0x88}}));
  EXPECT_EQ(device->GetDeviceId(), MakeDevId(0x0911, 0));
  _KVXUSB_DeviceStatus status = {};
  EXPECT_EQ(device->GetDeviceStatus(&status), ERR_READ_REPORT);
  EXPECT_TRUE(Push(attached, microphone->StatusReport(2, 1, 1, 0)).empty());
  EXPECT_EQ(device->StoredStatus().field0, 0u);
  // A button report needs only bytes 2 and 3.
  EXPECT_EQ(Push(attached, microphone->ButtonReport(0x02, 0x00)).size(), 1u);

  // Three bytes: not even the buttons.
  Restart();
  attached = Attach("3000 as=tla input=3");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(Push(attached, microphone->ButtonReport(0x02, 0x01)).empty());
}

TEST_F(WirelessMicrophoneBench, UpgradeIn63ByteChunks) {
  Attached attached = Attach("3000 as=tla");
  ASSERT_NE(device, nullptr);
  const Bytes image = Image(130);
  ASSERT_EQ(device->UpgradeFirmware(image.data(), 130), ERR_NONE);
  ASSERT_TRUE(WaitForUpgradeEnd());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  Bytes chunk0 = {0x09}, chunk1 = {0x09}, chunk2 = {0x09};
  chunk0.insert(chunk0.end(), image.begin(), image.begin() + 63);
  chunk1.insert(chunk1.end(), image.begin() + 63, image.begin() + 126);
  chunk2.insert(chunk2.end(), image.begin() + 126, image.end());  // 59 zeros follow
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            Requests({{0x90}, chunk0, chunk1, chunk2, {0x0A}}));
  Bytes expectedData = image;
  expectedData.resize(3 * 63, 0);
  EXPECT_EQ(microphone->FirmwareData(), expectedData);
  const auto messages = m_log.Take();
  EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_PROGRESS),
            (std::vector<uint64_t>{0, 1, 100}));
  EXPECT_TRUE(StatusValues(messages, KVXUSB_STATUS_UPGRADE_DONE).empty());
}

TEST_F(WirelessMicrophoneBench, UpgradeRefusalsAndFailures) {
  const Bytes image = Image(130);
  {
    // The device does not allow it: 35, nothing but the question written.
    Attached attached = Attach("3000 as=tla refuse=1");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->UpgradeFirmware(image.data(), 130), ERR_UPGRADE_NOT_ALLOWED);
    EXPECT_EQ(m_bus.TakeWrittenReports(attached.id), Requests({{0x90}}));
    EXPECT_EQ(device->UpgradeFirmware(nullptr, 130), ERR_INVALID_PARAMETER);
    Restart();
  }
  {
    // A checksum answered 1: progress to 100, then 26 with 1.
    Attach("3000 as=tla checksum=1");
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->UpgradeFirmware(image.data(), 130), ERR_NONE);
    ASSERT_TRUE(m_log.WaitFor(
        [](const DeviceMessage& m) { return IsStatus(m, KVXUSB_STATUS_UPGRADE_DONE); }));
    const auto messages = m_log.Take();
    EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_DONE), (std::vector<uint64_t>{1}));
    EXPECT_EQ(StatusValues(messages, KVXUSB_STATUS_UPGRADE_PROGRESS),
              (std::vector<uint64_t>{0, 1, 100}));
  }
}

// An image long enough that the upgrade is still running when the device is asked again or
// closed.
class WirelessUpgradeEndBench : public WirelessMicrophoneBench {
 protected:
  Attached StartLongUpgrade() {
    Attached attached = Attach("3000 as=tla");
    const Bytes image = Image(63 * 20000);
    EXPECT_EQ(device->UpgradeFirmware(image.data(), static_cast<uint32_t>(image.size())),
              ERR_NONE);
    EXPECT_TRUE(m_log.WaitFor([](const DeviceMessage& m) {
      return IsStatus(m, KVXUSB_STATUS_UPGRADE_PROGRESS) && m.param2 >= 1;
    }));
    return attached;
  }
};

TEST_F(WirelessUpgradeEndBench, ASecondUpgradeWhileOneRunsIsRefused) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "SecondWirelessUpgrade");
  Attached attached = StartLongUpgrade();
  ASSERT_NE(device, nullptr);
  kvxtest::ClearLogRecords();
  const Bytes image = Image(130);
  EXPECT_EQ(device->UpgradeFirmware(image.data(), 130), ERR_UPGRADE_NOT_ALLOWED);
  EXPECT_TRUE(kvxtest::LogContains(
      "ERROR", "Attempted FW Upgrade rejected because of running FW upgrade"));
  attached.device->CloseHidDevice();
}

TEST_F(WirelessUpgradeEndBench, CloseDuringAnUpgradeStopsItSilently) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "CloseDuringWirelessUpgrade");
  Attached attached = StartLongUpgrade();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(attached.device->CloseHidDevice());
  m_log.Take();
  m_bus.TakeWrittenReports(attached.id);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(m_log.Take().empty());
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());
  std::weak_ptr<UsbHidDevice> gone = attached.device;
  attached.device.reset();
  Restart();
  EXPECT_TRUE(gone.expired());
}

TEST_F(WirelessUpgradeEndBench, UnplugDuringAnUpgradeReportsTheFailedChunkUntilClosed) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "UnplugDuringWirelessUpgrade");
  Attached attached = StartLongUpgrade();
  ASSERT_NE(device, nullptr);
  m_bus.Unplug(attached.id);
  EXPECT_TRUE(m_log.WaitFor([](const DeviceMessage& m) {
    return IsStatus(m, KVXUSB_STATUS_UPGRADE_DONE) && m.param2 == 0;
  }));
  attached.device->CloseHidDevice();
}

TEST(SimTlaMicrophoneSpec, TextForm) {
  simbus::SimTlaMicrophoneSpec spec;
  std::string error;
  ASSERT_TRUE(simbus::ParseTlaMicrophoneSpecText(
      "3000 as=tla model=3010 serial=XY fw=2.3 status=2,0,1 refuse=1 checksum=1 busy=1 "
      "events=2 mute=0x88 input=9",
      spec, error))
      << error;
  EXPECT_EQ(spec.model, 3010);
  EXPECT_EQ(spec.serial, "XY");
  EXPECT_EQ(spec.status, (std::array<uint8_t, 3>{2, 0, 1}));
  EXPECT_TRUE(spec.busy);
  EXPECT_EQ(spec.mutedCommand, uint8_t{0x88});
  EXPECT_EQ(spec.inputReportLength, 9);
  EXPECT_TRUE(simbus::IsTlaMicrophoneText("3000 as=tla"));
  EXPECT_FALSE(simbus::IsTlaMicrophoneText("3000 as=desk"));
  const char* bad[] = {"",           "x as=tla",           "3000 as=desk",
                       "3000 busy=2", "3000 status=1,2",    "3000 serial=123456789",
                       "3000 input=1", "3000 colour=red"};
  for (const char* text : bad) {
    EXPECT_FALSE(simbus::ParseTlaMicrophoneSpecText(text, spec, error)) << text;
  }
}

}  // namespace
