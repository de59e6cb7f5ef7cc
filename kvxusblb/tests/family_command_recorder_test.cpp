// The recorders with a command collection (Krt3HidDevice, Krt4HidDevice) over the simulated
// recorder: identity on arrival, the exact frames of modes, the clock and LEDs, settings and
// file commands, the identity setters, and a recorder that stops answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "LogRecords.h"
#include "SimBus/SimCommandRecorder.h"
#include "families/recorders/Krt3HidDevice.h"
#include "families/recorders/Krt4HidDevice.h"
#include "family_bench.h"
#include "kvxusblb/testing/Watchdog.h"

using familytest::FamilyBench;
using familytest::Messages;
using simbus::Bytes;

namespace {

// A written command: report id 0, then the 64-byte frame starting with `head`.
Bytes Command(const Bytes& head) {
  Bytes report(65, 0);
  std::copy(head.begin(), head.end(), report.begin() + 1);
  return report;
}

std::string Hex(const std::vector<Bytes>& reports) {
  std::string text;
  for (const Bytes& report : reports) {
    size_t used = report.size();
    while (used > 2 && report[used - 1] == 0) --used;
    for (size_t i = 0; i < used; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof(byte), "%02x ", report[i]);
      text += byte;
    }
    text += "| ";
  }
  return text;
}

class CommandRecorderBench : public FamilyBench {
 protected:
  Attached Attach(const simbus::SimRecorderSpec& spec) {
    recorder = std::make_shared<simbus::SimCommandRecorder>(spec);
    Attached attached = FamilyBench::Attach(simbus::CommandRecorderDevice(recorder));
    m_bus.TakeWrittenReports(attached.id);
    return attached;
  }
  static simbus::SimRecorderSpec Spec(USHORT product, uint16_t model, uint8_t fwMajor = 3,
                                      uint8_t fwMinor = 90) {
    simbus::SimRecorderSpec spec;
    spec.product = product;
    spec.model = model;
    spec.fwMajor = fwMajor;
    spec.fwMinor = fwMinor;
    return spec;
  }
  void Restart() {
    m_list.reset();
    m_list = std::make_unique<UsbHidDeviceList>(ReportLevelFamilyFactory());
    m_log.Take();
  }
  std::vector<Bytes> Written(const Attached& attached) {
    return m_bus.TakeWrittenReports(attached.id);
  }

  std::shared_ptr<simbus::SimCommandRecorder> recorder;
};

TEST_F(CommandRecorderBench, ArrivalReadsTheIdentity) {
  struct Case {
    USHORT product;
    uint16_t model;
    std::type_index type;
    const char* typeName;
    bool usMapper;
  };
  const Case cases[] = {
      {9500, 9500, typeid(Krt3HidDevice), "KRT9500", true},
      {5000, 9520, typeid(Krt3HidDevice), "KRT9520", false},
      {5000, 4711, typeid(Krt3HidDevice), "KRT9500", false},
      {9500, 20562, typeid(Krt3HidDevice), "3rd Party Device", false},
      {8000, 8000, typeid(Krt4HidDevice), "KRT8000", false},
      {8001, 8500, typeid(Krt4HidDevice), "KRT8500", false},
      {8001, 1234, typeid(Krt4HidDevice), "KRT8000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " on " << c.product);
    Attached attached = Attach(Spec(c.product, c.model, 1, 90));
    ASSERT_TRUE(attached.device);
    EXPECT_EQ(std::type_index(typeid(*attached.device)), c.type);
    EXPECT_STREQ(attached.device->GetDeviceTypeName(), c.typeName);
    EXPECT_EQ(attached.device->GetDeviceId(), (uint32_t{c.model} << 16) | 0x0911);
    auto* device = dynamic_cast<Krt3HidDevice*>(attached.device.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->UsesUsMapper(), c.usMapper);
    char serial[16] = {};
    EXPECT_EQ(attached.device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
    EXPECT_STREQ(serial, "12345678");
    _KVXUSB_DeviceInfo info = {};
    EXPECT_EQ(attached.device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_STREQ(info.FirmwareVersion, "1.090");
    Restart();
  }
}

TEST_F(CommandRecorderBench, ModesClockAndLedsWriteTheirFrames) {
  Attached attached = Attach(Spec(9500, 9500));
  ASSERT_TRUE(attached.device);
  struct Call {
    enum Kind { Mode, LedMode, Led, Display } kind;
    uint32_t a, b;
  };
  struct Case {
    const char* name;
    std::vector<Call> calls;
    std::vector<Bytes> written;
  };
  const Case cases[] = {
      {"clock: 214 and six values are one command",
       {{Call::Mode, 0, 214}, {Call::Mode, 0, 11}, {Call::Mode, 0, 12}, {Call::Mode, 0, 13},
        {Call::Mode, 0, 14}, {Call::Mode, 0, 15}, {Call::Mode, 0, 16}},
       {Command({0x06, 11, 12, 13, 14, 15, 16})}},
      {"the call after the clock is an ordinary mode", {{Call::Mode, 0, 213}}, {Command({0x04})}},
      {"214 inside a sequence starts it anew",
       {{Call::Mode, 0, 214}, {Call::Mode, 0, 1}, {Call::Mode, 0, 214}, {Call::Mode, 0, 21},
        {Call::Mode, 0, 22}, {Call::Mode, 0, 23}, {Call::Mode, 0, 24}, {Call::Mode, 0, 25},
        {Call::Mode, 0, 26}},
       {Command({0x06, 21, 22, 23, 24, 25, 26})}},
      {"modes outside the range and the sequence switch write nothing",
       {{Call::Mode, 0, 300}, {Call::Mode, 0, 201}, {Call::Mode, 0, 202}, {Call::Mode, 0, 219}},
       {}},
      {"mode commands",
       {{Call::Mode, 0, 215}, {Call::Mode, 0, 218}, {Call::Mode, 0, 223}},
       {Command({0x07}), Command({0x05}), Command({0x16})}},
      {"an unknown LED state sends mask 0 and keeps the stored mask",
       {{Call::Led, 0, 7}, {Call::Led, 0, 1}},
       {Command({0x03, 0x00}), Command({0x03, 0xFD})}},
      // The stored mask carries over from the row before (LED 0 on: 0xFD).
      {"LED modes: 106 turns LED 1 off, 101 all, 103 LED 0 on",
       {{Call::LedMode, 106, 0}, {Call::LedMode, 101, 0}, {Call::LedMode, 103, 0}},
       {Command({0x03, 0xF1}), Command({0x03, 0xFF}), Command({0x03, 0xFD})}},
      {"display state 10: all off, then both LEDs off",
       {{Call::Display, 10, 0}},
       {Command({0x03, 0xFF}), Command({0x03, 0xFC}), Command({0x03, 0xF0})}},
      {"an LED index above 1 writes nothing", {{Call::Led, 2, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Call& call : c.calls) {
      HidManagerError status = ERR_FAILURE;
      if (call.kind == Call::Mode) status = attached.device->SetCommandMode(call.a, call.b);
      if (call.kind == Call::LedMode) status = attached.device->SetLedMode(call.a);
      if (call.kind == Call::Led) status = attached.device->SetLED(call.a, 0, call.b);
      if (call.kind == Call::Display) status = attached.device->DisplayState(call.a);
      EXPECT_EQ(status, ERR_NONE) << call.a << " " << call.b;
    }
    const std::vector<Bytes> written = Written(attached);
    EXPECT_EQ(written, c.written) << Hex(written);
  }
}

TEST_F(CommandRecorderBench, EveryRecorderASelectorReachesGetsTheWholeClockCommand) {
  simbus::SimRecorderSpec second = Spec(9500, 9500);
  second.serial = 87654321;
  Attached first = Attach(Spec(9500, 9500));
  auto firstRecorder = recorder;
  Attached other = Attach(second);
  ASSERT_TRUE(first.device && other.device);
  EXPECT_EQ(m_list->SetCommandMode(0, 0, 214), ERR_NONE);
  for (uint32_t value = 1; value <= 6; ++value) {
    EXPECT_EQ(m_list->SetCommandMode(0, 0, value), ERR_NONE) << value;
  }
  const std::vector<Bytes> clock = {Command({0x06, 1, 2, 3, 4, 5, 6})};
  EXPECT_EQ(Written(first), clock);
  EXPECT_EQ(Written(other), clock);
  EXPECT_EQ(Krt3HidDevice::ClockSequenceNext(), 0);
}

TEST_F(CommandRecorderBench, SettingsCodesByGeneration) {
  struct Case {
    USHORT product;
    uint16_t model;
    uint32_t code;
    HidManagerError status;
    int command;  // the frame's byte 0; kNothing: nothing written
  };
  constexpr int kNothing = -1;
  const Case cases[] = {
      {9500, 9500, 2100, ERR_NONE, 0x81},
      {9500, 9500, 2109, ERR_NONE, 0x26},
      {9500, 9500, 2110, ERR_INVALID_PARAMETER, kNothing},
      {9500, 9500, 2118, ERR_INVALID_PARAMETER, kNothing},
      {8000, 8000, 2110, ERR_NONE, 0xA7},
      {8000, 8000, 2118, ERR_INVALID_PARAMETER, kNothing},
      {8000, 8000, 2119, ERR_NONE, 0x98},
      {8000, 8000, 2120, ERR_INVALID_PARAMETER, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.product << " code " << c.code);
    Attached attached = Attach(Spec(c.product, c.model));
    ASSERT_TRUE(attached.device);
    uint8_t block[64] = {};
    block[5] = 0x55;
    EXPECT_EQ(attached.device->TransferSettings(c.code, block), c.status);
    const std::vector<Bytes> written = Written(attached);
    if (c.command == kNothing) {
      EXPECT_TRUE(written.empty()) << Hex(written);
    } else {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0][1], static_cast<uint8_t>(c.command));
      EXPECT_EQ(written[0][6], 0x55);
    }
    Restart();
  }
}

TEST_F(CommandRecorderBench, SettingsGatesReadTheRecordsFirmwareTheDeleteGateTheIdentitys) {
  // The record's firmware is the USB release number read as decimal digits (0x0189 is 1.89);
  // the delete looks at the identity's firmware text instead. Each row sets them apart.
  struct Case {
    USHORT version;
    uint8_t fwMajor, fwMinor;
    HidManagerError first;   // 2106, from 1.90 on
    HidManagerError second;  // 2108, from 3.90 on
  };
  const Case cases[] = {
      {0x0189, 3, 90, ERR_NOT_SUPPORTED, ERR_NOT_SUPPORTED},
      {0x0190, 3, 90, ERR_NONE, ERR_NOT_SUPPORTED},
      {0x0390, 3, 89, ERR_NONE, ERR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " identity " << std::dec
                                    << int{c.fwMajor} << "." << int{c.fwMinor});
    simbus::SimRecorderSpec spec = Spec(9500, 9500, c.fwMajor, c.fwMinor);
    spec.version = c.version;
    Attached attached = Attach(spec);
    ASSERT_TRUE(attached.device);
    uint8_t block[64] = {};
    EXPECT_EQ(attached.device->TransferSettings(2106, block), c.first);
    EXPECT_EQ(attached.device->TransferSettings(2108, block), c.second);
    Written(attached);
    uint8_t name[64] = "file.dss";
    uint8_t block2[20] = {};
    // Below 3.90 the simulated recorder does not answer: a read would re-send the command.
    EXPECT_EQ(attached.device->SetCommandModeEx(1107, name, block2), ERR_NONE);
    EXPECT_EQ(Written(attached).size(), 1u);
    Restart();
  }
}

TEST_F(CommandRecorderBench, TheConfigurationFlagIsByte52OfSettingsBlock81) {
  simbus::SimRecorderSpec spec = Spec(9500, 9500);
  spec.settings.assign(64, 0);
  spec.settings[10] = 0x77;  // kept by a write of the flag
  Attached attached = Attach(spec);
  ASSERT_TRUE(attached.device);

  uint32_t flags = 0xABCD;
  EXPECT_EQ(attached.device->GetDeviceConfiguration(&flags), ERR_NONE);
  EXPECT_EQ(flags, 0xABCDu);  // flag clear: the word is not written
  EXPECT_EQ(Written(attached), std::vector<Bytes>{Command({0x81})});
  EXPECT_EQ(attached.device->SetDeviceConfiguration(uint32_t{32}), ERR_NONE);
  Bytes written = Command({0x01});
  written[11] = 0x77;
  written[53] = 1;
  EXPECT_EQ(Written(attached), (std::vector<Bytes>{Command({0x81}), written}));
  EXPECT_EQ(attached.device->GetDeviceConfiguration(&flags), ERR_NONE);
  EXPECT_EQ(flags, 32u);

  _KVXUSB_DeviceConfiguration record = {};
  EXPECT_EQ(attached.device->GetDeviceConfiguration(&record), ERR_NONE);
  EXPECT_EQ(record.dwFlagBit5, 1u);
  record.dwFlagBit5 = 0;
  Written(attached);
  EXPECT_EQ(attached.device->SetDeviceConfiguration(record), ERR_NONE);
  written[53] = 0;
  EXPECT_EQ(Written(attached), (std::vector<Bytes>{Command({0x81}), written}));
}

TEST_F(CommandRecorderBench, AnswersAreReadOverButtonAndStatusReports) {
  Attached attached = Attach(Spec(9500, 9500));
  ASSERT_TRUE(attached.device);
  const std::string kReadOver = "instead of proper answer. Write and Read again";
  const std::string kCodepageReadOver = "instead of proper answer. Read again";
  struct Case {
    const char* name;
    bool codepage;  // ReadCodepage, else the settings read 2100
    std::vector<uint8_t> answers;  // byte 0 of each answer, in order
    HidManagerError status;
    int readOver;          // records of kReadOver
    int codepageReadOver;  // records of kCodepageReadOver
  };
  const Case cases[] = {
      {"buttons and status before the answer", false, {0x80, 0x9E, 0x81}, ERR_NONE, 2, 0},
      {"busy", false, {19}, ERR_DEVICE_BUSY, 0, 0},
      {"another command's answer", false, {0x82}, ERR_READ_REPORT, 0, 0},
      {"the code page reads over 0x9D", true, {0x9D, 0x8B}, ERR_NONE, 0, 1},
      {"but not over 0x85", true, {0x85}, ERR_READ_REPORT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<simbus::SimStep> steps;
    for (uint8_t code : c.answers) {
      Bytes answer(65, 0);
      answer[1] = code;
      answer[3] = 0x42;
      steps.push_back(simbus::SimStep{0, answer});
    }
    const uint8_t command = c.codepage ? 0x8B : 0x81;
    m_bus.OnOutputReport(attached.id, simbus::MatchPrefix({0x00, command}), steps, 1);
    kvxtest::ClearLogRecords();
    HidManagerError status = ERR_FAILURE;
    uint8_t value = 0;
    if (c.codepage) {
      uint16_t first = 1;
      uint16_t second = 0;
      uint8_t third = 0;
      status = attached.device->ReadCodepage(&first, &second, &third);
      value = static_cast<uint8_t>(second);
    } else {
      uint8_t block[64] = {};
      status = attached.device->TransferSettings(2100, block);
      value = block[2];
    }
    EXPECT_EQ(status, c.status);
    if (c.status == ERR_NONE) {
      EXPECT_EQ(value, 0x42);
    }
    EXPECT_EQ(kvxtest::CountLogRecords("", kReadOver), c.readOver);
    EXPECT_EQ(kvxtest::CountLogRecords("", kCodepageReadOver), c.codepageReadOver);
    m_bus.ClearAnswers(attached.id);
    Written(attached);
  }
}

TEST_F(CommandRecorderBench, FileCommands) {
  Attached attached = Attach(Spec(9500, 9500, 3, 90));
  ASSERT_TRUE(attached.device);
  uint8_t block1[64] = {};
  uint8_t block2[20] = {};

  // A name of 62 characters without a NUL in the block is refused before any write.
  std::memset(block1, 'a', sizeof(block1));
  EXPECT_EQ(attached.device->SetCommandModeEx(1107, block1, block2), ERR_INVALID_PARAMETER);
  block1[62] = 0;
  EXPECT_EQ(attached.device->SetCommandModeEx(1107, block1, block2), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Written(attached).empty());
  block1[61] = 0;
  EXPECT_EQ(attached.device->SetCommandModeEx(1107, block1, block2), ERR_NONE);
  const std::vector<Bytes> deleted = Written(attached);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0][1], 0x10);
  EXPECT_EQ(deleted[0][62], 'a');
  EXPECT_EQ(deleted[0][63], 0);

  // Modes outside 1100..1108 give 22 on this generation, 1109 included.
  EXPECT_EQ(attached.device->SetCommandModeEx(1109, block1, block2), ERR_INVALID_PARAMETER);
  EXPECT_EQ(attached.device->SetCommandModeEx(1099, block1, block2), ERR_INVALID_PARAMETER);
  // The 4-character field goes out as its four bytes, whatever follows a NUL in them.
  std::memcpy(block1, "AB\0", 3);
  EXPECT_EQ(attached.device->SetCommandModeEx(1101, block1, block2), ERR_NONE);
  EXPECT_EQ(Written(attached), std::vector<Bytes>{Command({0x0D, 'A', 'B', 0, 'a'})});
  block1[0] = 0;
  EXPECT_EQ(attached.device->SetCommandModeEx(1101, block1, block2), ERR_INVALID_PARAMETER);
}

TEST_F(CommandRecorderBench, ADeleteBeforeFirmware390IsNotAnswered) {
  // The simulated recorder, like the real one, sends no answer to a delete below 3.90: a read
  // would run into its time-outs and give 17.
  Attached attached = Attach(Spec(9500, 9500, 3, 89));
  ASSERT_TRUE(attached.device);
  uint8_t block1[64] = "file.dss";
  uint8_t block2[20] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(attached.device->SetCommandModeEx(1107, block1, block2), ERR_NONE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(Written(attached), std::vector<Bytes>{Command({0x10, 'f', 'i', 'l', 'e', '.', 'd',
                                                           's', 's'})});
}

TEST_F(CommandRecorderBench, TheFourthGenerationTakesItsModelsSettingsAtInitialisation) {
  struct Case {
    const char* name;
    uint16_t model;
    uint8_t usMapperByte;  // settings block 0x81, byte 48
    bool usMapper;
    uint32_t additionalInfo;
    uint32_t sequenceEnabled;
    uint64_t button2;  // the press of button 2
  };
  const Case cases[] = {
      {"plain", 8000, 0, false, 0, 1, 4},
      {"block byte 48 is 1: US style", 8000, 1, true, 0, 1, 4},
      {"8500: a barcode reader", 8500, 0, false, KVXUSB_ADDINFO_BARCODE_READER, 1, 4},
      {"6000: button 2 sends 20, no record sequence", 6000, 0, false, 0, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simbus::SimRecorderSpec spec = Spec(8000, c.model);
    spec.settings.assign(64, 0);
    spec.settings[48] = c.usMapperByte;
    Attached attached = Attach(spec);
    ASSERT_TRUE(attached.device);
    auto* device = dynamic_cast<Krt4HidDevice*>(attached.device.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->UsesUsMapper(), c.usMapper);
    EXPECT_EQ(device->GetSequenceEnabled(), c.sequenceEnabled);
    _KVXUSB_DeviceInfo info = {};
    ASSERT_EQ(attached.device->GetDeviceInfo(&info), ERR_NONE);
    EXPECT_EQ(info.dwAdditionalInfo, c.additionalInfo);
    if (!c.usMapper) {
      Bytes report(65, 0);
      report[1] = 0x80;
      report[2] = 0x02;
      EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
      EXPECT_TRUE(WaitForReader(attached));
      const Messages pressed = m_log.TakeButtons();
      ASSERT_FALSE(pressed.empty());
      EXPECT_EQ(pressed.front(), c.button2);
    }
    Restart();
  }
}

TEST_F(CommandRecorderBench, TheSequenceSwitchIsTheOnlySetting) {
  Attached attached = Attach(Spec(9500, 9500));
  ASSERT_TRUE(attached.device);
  ASSERT_EQ(attached.device->SetCommandMode(0, 203), ERR_NONE);
  HKEY key = m_registry.DeviceKey("KRT9500");
  EXPECT_EQ(attached.device->SaveDeviceData(key), 1);
  RegCloseKey(key);
  EXPECT_EQ(m_registry.Value("KRT9500", "", "SequenceEnabled"), 0);
  key = m_registry.DeviceKey("KRT9500");
  ASSERT_EQ(attached.device->SetCommandMode(0, 202), ERR_NONE);
  EXPECT_EQ(attached.device->LoadDeviceData(key), 1);
  EXPECT_EQ(dynamic_cast<Krt3HidDevice&>(*attached.device).GetSequenceEnabled(), 0u);
  RegCloseKey(key);
  // A key without the value: the load fails.
  key = m_registry.DeviceKey("KRT9500-empty");
  EXPECT_EQ(attached.device->LoadDeviceData(key), 0);
  RegCloseKey(key);
}

TEST_F(CommandRecorderBench, TheFourthGenerationsExtraMode) {
  Attached attached = Attach(Spec(8000, 8000));
  ASSERT_TRUE(attached.device);
  uint8_t block1[64] = {};
  uint8_t block2[20] = {};
  EXPECT_EQ(attached.device->SetCommandModeEx(1109, block1, block2), ERR_NONE);
  EXPECT_EQ(Written(attached), std::vector<Bytes>{Command({0x17})});
  EXPECT_EQ(attached.device->SetCommandModeEx(1110, block1, block2), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Written(attached).empty());
}

TEST_F(CommandRecorderBench, IdentitySettersRefuseWhatTheRecordCannotCarry) {
  Attached attached = Attach(Spec(9500, 9500));
  ASSERT_TRUE(attached.device);
  EXPECT_EQ(attached.device->SetSerialNumber("12a4"), ERR_INVALID_PARAMETER);
  EXPECT_EQ(attached.device->SetSerialNumber("4294967296"), ERR_INVALID_PARAMETER);
  EXPECT_EQ(attached.device->SetProductString(std::string(41, 'p').c_str()),
            ERR_INVALID_PARAMETER);
  EXPECT_EQ(attached.device->SetFeatureIdentifier(256), ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Written(attached).empty());

  // A ten-digit serial is written whole; the device copy holds eight digits.
  EXPECT_EQ(attached.device->SetSerialNumber("4294967295"), ERR_NONE);
  const std::vector<Bytes> written = Written(attached);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0][1], 0x02);
  EXPECT_EQ(Bytes(written[0].begin() + 46, written[0].begin() + 50), Bytes(4, 0xFF));
  char serial[16] = {};
  EXPECT_EQ(attached.device->GetSerialNumber(serial, sizeof(serial)), ERR_NONE);
  EXPECT_STREQ(serial, "4294967295");
}

TEST_F(CommandRecorderBench, AFailedSetLeavesTheIdentityAsItWas) {
  Attached attached = Attach(Spec(9500, 9500));
  ASSERT_TRUE(attached.device);
  m_bus.FailNextWrite(attached.id, ERROR_GEN_FAILURE);
  EXPECT_EQ(attached.device->SetProductString("CHANGED"), ERR_WRITE_REPORT);
  Written(attached);
  char product[48] = {};
  EXPECT_EQ(attached.device->GetProductString(product, sizeof(product)), ERR_NONE);
  EXPECT_STREQ(product, "KRT9500");

  m_bus.FailNextWrite(attached.id, ERROR_GEN_FAILURE);
  EXPECT_EQ(attached.device->SetZMRNumber(9600), ERR_WRITE_REPORT);
  uint16_t model = 0;
  EXPECT_EQ(attached.device->GetZMRNumber(&model), ERR_NONE);
  EXPECT_EQ(model, 9500);
  Written(attached);

  // The next successful set writes the record as it stood, with only its own change.
  EXPECT_EQ(attached.device->SetFeatureIdentifier(7), ERR_NONE);
  const std::vector<Bytes> written = Written(attached);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0][2], 9500 & 0xFF);
  EXPECT_EQ(written[0][3], 9500 >> 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&written[0][5])), "KRT9500");
  EXPECT_EQ(written[0][45], 7);
}

TEST_F(CommandRecorderBench, ButtonAndBarcodeReports) {
  Attached attached = Attach(Spec(5000, 9520));  // the Classic-style mapper
  ASSERT_TRUE(attached.device);
  std::vector<std::pair<std::string, uint64_t>> barcodes;
  m_log.hook = [&](const kvxtest::DeviceMessage& message) {
    if (message.uMsg != KVXUSB_MSG_BARCODE) return;
    barcodes.emplace_back(reinterpret_cast<const char*>(message.param1), message.param2);
  };
  const auto send = [&](const Bytes& report) {
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
    EXPECT_TRUE(WaitForReader(attached));
  };
  const auto buttons = [](uint8_t first, uint8_t second) {
    Bytes report(65, 0);
    report[1] = 0x80;
    report[2] = first;
    report[3] = second;
    return report;
  };
  const auto barcode = [](const std::string& text) {
    Bytes report(65, 0);
    report[1] = 0x8C;
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 63), report.begin() + 2);
    return report;
  };

  // Byte 2 bit 6 is button 7 (52), byte 3 bit 2 button 13 (34); releases come first.
  send(buttons(0x40, 0));
  send(buttons(0, 0x04));
  send(buttons(0, 0));
  EXPECT_EQ(m_log.TakeButtons(), (Messages{52, 53, 34, 35}));

  // The barcode ends at its first NUL, and at 40 characters without one.
  send(barcode(std::string("AB12") + '\0' + "junk"));
  send(barcode(std::string(50, 'x')));
  // A report cut before its 40 characters is dropped, and so is one cut before byte 3.
  m_bus.ShortNextRead(attached.id, 10);
  send(barcode("SHORT"));
  send(buttons(0x40, 0));
  m_bus.ShortNextRead(attached.id, 3);
  send(buttons(0, 0));  // not a release of button 7
  EXPECT_EQ(m_log.TakeButtons(), (Messages{52}));
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"AB12", 4}, {std::string(40, 'x'), 40}};
  EXPECT_EQ(barcodes, expected);
  m_log.hook = nullptr;
}

// The US-style mapper of these recorders: a record press swallowed by a report of several new
// presses only clears the multi-change flag; it does not count as recording, so the releases
// bring no record message of the release sequence.
TEST_F(CommandRecorderBench, AUsStyleRecordSwallowedByAMultiChangeIsNotRemembered) {
  Attached attached = Attach(Spec(9500, 9500));
  ASSERT_TRUE(attached.device);
  ASSERT_TRUE(dynamic_cast<Krt3HidDevice&>(*attached.device).UsesUsMapper());
  const auto send = [&](uint8_t buttons) {
    Bytes report(65, 0);
    report[1] = 0x80;
    report[2] = buttons;
    EXPECT_TRUE(m_bus.PushInputReport(attached.id, report));
    EXPECT_TRUE(WaitForReader(attached));
    return m_log.TakeButtons();
  };
  // Buttons 3 (record, 6) and 7 (52) at once.
  EXPECT_EQ(send(0x44), (Messages{52}));
  EXPECT_EQ(send(0x00), (Messages{7, 53}));
}

TEST_F(CommandRecorderBench, SetTestSendsItsValueAsTheTextsCharacter) {
  Attached attached = Attach(Spec(9500, 9500));
  ASSERT_TRUE(attached.device);
  EXPECT_EQ(attached.device->SetTest('T'), ERR_NONE);
  EXPECT_EQ(Written(attached), std::vector<Bytes>{Command({0x99, 'T'})});
  for (uint32_t refused : {0u, 0x100u}) {
    EXPECT_EQ(attached.device->SetTest(refused), ERR_INVALID_PARAMETER) << refused;
  }
  EXPECT_TRUE(Written(attached).empty());
}

TEST_F(CommandRecorderBench, ARecorderThatNeverAnswersIsBounded) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(40), "a recorder that never answers");
  simbus::SimDeviceSpec silent =
      simbus::CommandRecorderDevice(std::make_shared<simbus::SimCommandRecorder>(Spec(9500, 9500)));
  silent.responder = nullptr;
  const auto start = std::chrono::steady_clock::now();
  Attached attached = FamilyBench::Attach(silent);
  ASSERT_TRUE(attached.device);
  // Two identity queries (the open, and the reader's open while the recorder is still not
  // identified), each the first read and four re-sends of one second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(13));
  EXPECT_EQ(m_bus.TakeWrittenReports(attached.id),
            std::vector<Bytes>(10, Command({0x82})));
  EXPECT_EQ(attached.device->GetDeviceId(), 0x0911u);

  // Without a known firmware a delete is not sent.
  uint8_t block1[64] = "file.dss";
  uint8_t block2[20] = {};
  EXPECT_EQ(attached.device->SetCommandModeEx(1107, block1, block2), ERR_NOT_SUPPORTED);
  EXPECT_TRUE(m_bus.TakeWrittenReports(attached.id).empty());

  const auto query = std::chrono::steady_clock::now();
  uint8_t block[64] = {};
  EXPECT_EQ(attached.device->TransferSettings(2100, block), ERR_READ_REPORT);
  const auto took = std::chrono::steady_clock::now() - query;
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::seconds(8));
}

}  // namespace
