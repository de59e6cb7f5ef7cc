// The simulated nine-byte microphone over the bus alone: its identity answers (checked byte by
// byte and read back with the library's identification rules), set commands a get returns,
// firmware data acknowledgement, the permission and checksum answers as configured, status and
// version answers, long reports, and what it leaves unanswered.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimBus/SimNineByteMicrophone.h"
#include "device/command/CommandAnswer.h"
#include "device/command/DeviceIdentity.h"
#include "support/SimBusPort.h"

using simbus::Bytes;
using simbus::SimHidBus;
using simbus::SimMicrophoneSpec;
using simbus::SimNineByteMicrophone;

namespace {

class SimMicrophoneTest : public ::testing::Test {
 protected:
  void Plug(const SimMicrophoneSpec& spec) {
    m_port.reset();
    microphone = std::make_shared<SimNineByteMicrophone>(spec);
    device = bus.Plug(simbus::MicrophoneDevice(microphone));
    m_length = spec.reportLength;
    m_port = std::make_unique<SimBusPort>(bus, device);
    ASSERT_TRUE(m_port->IsOpen());
  }
  void Plug(uint16_t model) {
    SimMicrophoneSpec spec;
    spec.model = model;
    Plug(spec);
  }

  // Writes the payload (command code first, zero-padded to 9 bytes) with report id 0.
  bool Send(const Bytes& payload) {
    Bytes report(m_length, 0);
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return m_port->Write(report);
  }
  // The next answer without its report id; nothing when none comes.
  std::optional<Bytes> Answer(DWORD timeoutMs = 300) {
    auto report = m_port->Read(m_length, timeoutMs);
    if (!report) return std::nullopt;
    EXPECT_EQ(report->size(), m_length);
    EXPECT_EQ((*report)[0], 0);  // report id
    return Bytes(report->begin() + 1, report->end());
  }
  // Bytes 1 to 8 of the answer to a query, which must carry `answerCode`.
  Bytes Query(const Bytes& payload, uint8_t answerCode) {
    EXPECT_TRUE(Send(payload));
    auto answer = Answer();
    if (!answer) {
      ADD_FAILURE() << "no answer to " << int{payload[0]};
      return Bytes(8, 0xEE);
    }
    EXPECT_EQ((*answer)[0], answerCode);
    return Bytes(answer->begin() + 1, answer->begin() + 9);
  }
  Bytes Query(uint8_t code) { return Query({code}, code); }
  std::optional<kvxusb::CommandAnswer> Decoded(uint8_t code) {
    Bytes answer = {code};
    const Bytes data = Query(code);
    answer.insert(answer.end(), data.begin(), data.end());
    return kvxusb::CommandAnswer::From(answer.data(), answer.size());
  }

  std::wstring UsbSerial() {
    wchar_t text[128] = {};
    HANDLE handle = bus.CreateFileA(bus.Path(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
    EXPECT_TRUE(bus.HidD_GetSerialNumberString(handle, text, sizeof(text)));
    bus.CloseHandle(handle);
    return text;
  }

  // The identity walk a host makes at initialisation, with the library's rules: the variant
  // flags, then the model number from the query they choose.
  struct Found {
    kvxusb::DeviceIdentity identity;
    uint16_t model = 0;
  };
  Found Identify() {
    Found found;
    auto& id = found.identity;
    const auto configuration = Decoded(0x83);
    id.premium = configuration->Bit(8, 7);
    id.advancedFlags = configuration->Byte(1);
    if (id.premium) id.premiumTouch = Decoded(0x8B)->Byte(4) != 0;
    if (id.premiumTouch) id.premiumWireless = Decoded(0x8B)->Byte(2) != 0;
    if (id.premiumWireless) {
      id.headset = Decoded(0x8B)->Byte(1) != 0;
      const std::wstring serial = UsbSerial();
      id.ptl5000 = kvxusb::IsPtl5000SerialString(serial.c_str(), serial.size());
    }
    const auto query = kvxusb::ModelNumberQuery(id);
    found.model = kvxusb::ModelNumberFromAnswer(id, *Decoded(query));
    return found;
  }

  SimHidBus bus;
  std::shared_ptr<SimNineByteMicrophone> microphone;
  SimHidBus::DeviceId device = 0;

 private:
  std::unique_ptr<SimBusPort> m_port;
  size_t m_length = 10;
};

// ---- Identity -----------------------------------------------------------------------------------

TEST_F(SimMicrophoneTest, IdentityQueriesAnswerTheModelsWords) {
  struct Case {
    uint16_t model;
    Bytes configuration;  // 0x83 bytes 1-8
    Bytes modelNumber;    // 0x87
    Bytes modelInfo;      // 0x8B
    Bytes config96;       // 0x96
    bool touch, wireless, headset, ptl5000;
  };
  const Bytes zero(8, 0);
  const Case cases[] = {
      {3100, zero, {0, 0, 0, 0, 0, 0, 0x0C, 0x1C}, zero, zero, false, false, false, false},
      {5274, zero, {0, 0, 0, 0, 0, 0, 0x14, 0x9A}, zero, zero, false, false, false, false},
      {3500, {0, 0, 0, 0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0, 0x0C, 0x80},
       {0, 0, 0, 0, 0, 0x0D, 0xAC, 0}, zero, false, false, false, false},
      {3700, {0, 0, 0, 0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0, 0x0C, 0x80},
       {0, 0, 0, 0x0E, 0x74, 0x0D, 0xAC, 0}, zero, true, false, false, false},
      {4010, {0, 0, 0, 0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0, 0x0C, 0x8A},
       {0, 0x0F, 0xAA, 0x0E, 0x7E, 0x0D, 0xB6, 0}, zero, true, true, false, false},
      {6001, {0, 0, 0, 0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0, 0x0C, 0x80},
       {1, 0x0F, 0xA0, 0x0E, 0x74, 0x0D, 0xAC, 0}, {0, 0, 0, 0, 0, 0, 0x17, 0x71},
       true, true, true, false},
      {5000, {0, 0, 0, 0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0, 0x13, 0x88},
       {0, 0x0F, 0xA0, 0x0E, 0x74, 0x0D, 0xAC, 0}, {0, 0, 0, 0, 0x13, 0x88, 0, 0},
       true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Plug(c.model);
    EXPECT_EQ(Query(0x83), c.configuration);
    EXPECT_EQ(Query(0x87), c.modelNumber);
    EXPECT_EQ(Query(0x8B), c.modelInfo);
    EXPECT_EQ(Query(0x96), c.config96);
    const Found found = Identify();
    EXPECT_EQ(found.model, c.model);
    EXPECT_EQ(found.identity.premium, c.configuration[7] != 0);
    EXPECT_EQ(found.identity.premiumTouch, c.touch);
    EXPECT_EQ(found.identity.premiumWireless, c.wireless);
    EXPECT_EQ(found.identity.headset, c.headset);
    EXPECT_EQ(found.identity.ptl5000, c.ptl5000);
  }
}

TEST_F(SimMicrophoneTest, SerialFirmwareFlagsAndStatusAsDescribed) {
  SimMicrophoneSpec spec;
  spec.model = 4000;
  spec.serial = "AB12";
  spec.fwMajor = 3;
  spec.fwMinor = 0x0131;
  spec.flags = 0x03;
  spec.status = {2, 1, 7, 9};
  spec.version = 551;
  Plug(spec);
  EXPECT_EQ(Query(0x86), (Bytes{'A', 'B', '1', '2', 0, 0, 0, 0}));
  EXPECT_EQ(UsbSerial(), L"AB12");
  EXPECT_EQ(Query(0x91), (Bytes{0, 0, 0, 0, 3, 0, 0x01, 0x31}));
  EXPECT_EQ(Query(0x83), (Bytes{0x03, 0, 0, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(Query(0x88), (Bytes{2, 0, 1, 0, 7, 9, 0, 0}));
  HIDD_ATTRIBUTES attributes = {};
  attributes.Size = sizeof(attributes);
  HANDLE handle = bus.CreateFileA(bus.Path(device).c_str(), GENERIC_READ, FILE_SHARE_READ |
                                  FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(bus.HidD_GetAttributes(handle, &attributes));
  bus.CloseHandle(handle);
  EXPECT_EQ(attributes.VendorID, 0x0911);
  EXPECT_EQ(attributes.ProductID, 3100);
  EXPECT_EQ(attributes.VersionNumber, 551);

  // Model 5000's string starts "PTL5000" whatever the serial; one that does stays as it is.
  struct Serial {
    const char* serial;
    const wchar_t* usb;
  };
  for (const Serial& s : {Serial{"AB12", L"PTL5000AB12"}, Serial{"PTL50001", L"PTL50001"}}) {
    spec.model = 5000;
    spec.serial = s.serial;
    Plug(spec);
    EXPECT_EQ(UsbSerial(), s.usb);
  }
}

TEST_F(SimMicrophoneTest, AModelChangeIsWhatTheNextIdentificationReads) {
  Plug(3500);
  // The commands a model change to 3700 sends: its e, then the model info with b, c, d.
  ASSERT_TRUE(Send({0x07, 0, 0, 0, 0, 0, 0, 0x0C, 0x80}));
  Bytes info = Query(0x8B);
  Bytes change = {0x0B, info[0], 0, 0, 0x0E, 0x74, 0x0D, 0xAC, info[7]};
  ASSERT_TRUE(Send(change));
  EXPECT_EQ(Identify().model, 3700);
}

// ---- Settings -----------------------------------------------------------------------------------

TEST_F(SimMicrophoneTest, WhatASetWritesTheGetReturns) {
  struct Case {
    const char* name;
    Bytes set;
    Bytes get;
    Bytes answer;  // bytes 1-8
  };
  const Case cases[] = {
      {"button event", {0x01, 0, 0, 0, 0, 0, 0, 3, 0x85}, {0x81, 0, 0, 0, 0, 0, 0, 0, 3},
       {0, 0, 0, 0, 0, 0, 0, 0x85}},
      {"another button's event stays", {0x01, 0, 0, 0, 0, 0, 0, 3, 0x85},
       {0x81, 0, 0, 0, 0, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"configuration keeps the premium bit", {0x03, 9, 9, 9, 1, 2, 3, 4, 0x7F}, {0x83},
       {0, 0, 0, 1, 2, 3, 4, 0xFF}},
      {"serial", {0x06, 'Z', 'Y', 'X', 'W', 'V', 'U', 'T', 'S'}, {0x86},
       {'Z', 'Y', 'X', 'W', 'V', 'U', 'T', 'S'}},
      {"model number", {0x07, 0, 0, 0, 0, 0, 0, 0x13, 0x88}, {0x87},
       {0, 0, 0, 0, 0, 0, 0x13, 0x88}},
      {"model info", {0x0B, 1, 2, 3, 4, 5, 6, 7, 8}, {0x8B}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"keyboard event", {0x0C, 0, 0, 0, 0, 5, 0x11, 0x22, 0x33}, {0x8C, 0, 0, 0, 0, 5},
       {0, 0, 0, 0, 0, 0x11, 0x22, 0x33}},
      {"keyboard mode", {0x0D, 0, 0, 0, 0, 0, 0, 0, 2}, {0x8D}, {0, 0, 0, 0, 0, 0, 0, 2}},
      {"configuration 2", {0x0E, 9, 9, 9, 9, 1, 2, 3, 4}, {0x8E}, {0, 0, 0, 0, 1, 2, 3, 4}},
      {"browser event", {0x0F, 0, 0, 0, 1, 6, 0x44, 0x55, 0x66}, {0x8F, 0, 0, 0, 0, 6},
       {0, 0, 0, 1, 0, 0x44, 0x55, 0x66}},
      {"configuration 96", {0x16, 1, 2, 3, 4, 5, 6, 7, 8}, {0x96}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"new-modes event 3", {0x1A, 0, 0, 0, 0, 2, 0x81, 7, 8}, {0x9A, 0, 0, 0, 0, 2},
       {0, 0, 0, 0, 0, 0x81, 7, 8}},
      {"new-modes event 4", {0x1B, 0, 0, 0, 0, 2, 1, 7, 9}, {0x9B, 0, 0, 0, 0, 2},
       {0, 0, 0, 0, 0, 1, 7, 9}},
      {"new-modes event 5", {0x1C, 0, 0, 0, 0, 2, 1, 7, 10}, {0x9C, 0, 0, 0, 0, 2},
       {0, 0, 0, 0, 0, 1, 7, 10}},
      {"configuration A0", {0x20, 0, 0, 0, 0, 0, 0, 0, 5}, {0xA0}, {0, 0, 0, 0, 0, 0, 0, 5}},
      {"TL2 mode", {0x23, 0, 0, 0, 0, 0, 0, 0, 1}, {0xA3}, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"configuration A4", {0x24, 0, 0, 0, 0, 0, 0, 0, 6}, {0xA4}, {0, 0, 0, 0, 0, 0, 0, 6}},
      {"configuration A5 keeps bytes 5, 7, 8", {0x25, 0, 0, 0, 0, 1, 2, 3, 4}, {0xA5},
       {0, 0, 0, 0, 1, 0, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plug(3500);
    ASSERT_TRUE(Send(c.set));
    EXPECT_FALSE(Answer(50)) << "a set command has no answer";
    EXPECT_EQ(Query(c.get, c.get[0]), c.answer);
  }
}

TEST_F(SimMicrophoneTest, CodepagesAreReadBackByTheirFirstValueWithAnswerCode84) {
  Plug(3300);
  ASSERT_TRUE(Send({0x04, 0, 0, 0, 0, 0, 7, 8, 9}));
  ASSERT_TRUE(Send({0x04, 0, 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_FALSE(Answer(50));
  EXPECT_EQ(Query({0x04, 0, 0, 0, 0, 0, 0xFF, 7}, 0x84), (Bytes{0, 0, 0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(Query({0x04, 0, 0, 0, 0, 0, 0xFF, 1}, 0x84), (Bytes{0, 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(Query({0x04, 0, 0, 0, 0, 0, 0xFF, 5}, 0x84), (Bytes{0, 0, 0, 0, 0, 5, 0, 0}));
  EXPECT_EQ(microphone->StoredAnswer(0x84, 7), (Bytes{0, 0, 0, 0, 0, 7, 8, 9}));
}

TEST_F(SimMicrophoneTest, LedsAndTestValueAreKeptWithoutAnswer) {
  Plug(3100);
  ASSERT_TRUE(Send({0x02, 9, 9, 9, 9, 9, 0x80, 0x03, 0x10}));
  ASSERT_TRUE(Send({0x99, 0x42}));
  EXPECT_FALSE(Answer(50));
  EXPECT_EQ(microphone->StoredAnswer(0x02), (Bytes{0, 0, 0, 0, 0, 0x80, 0x03, 0x10}));
  EXPECT_EQ(microphone->StoredAnswer(0x99), (Bytes{0x42, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- Firmware -----------------------------------------------------------------------------------

TEST_F(SimMicrophoneTest, FirmwareDataIsAcknowledgedEvery32ndReportAfterThePermission) {
  Plug(3500);
  EXPECT_EQ(Query({0x90, 0, 0, 0, 0, 0, 0, 0x01, 0x54}, 0x90), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(microphone->AnnouncedImageSize(), 340u);
  Bytes sent;
  for (uint8_t chunk = 1; chunk <= 33; ++chunk) {
    Bytes data(8, chunk);
    sent.insert(sent.end(), data.begin(), data.end());
    Bytes payload = {0x09};
    payload.insert(payload.end(), data.begin(), data.end());
    ASSERT_TRUE(Send(payload));
    auto answer = Answer(chunk == 32 ? 300 : 20);
    if (chunk == 32) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(*answer, (Bytes{0x09, 0, 0, 0, 0, 0, 0, 0, 1}));
    } else {
      EXPECT_FALSE(answer) << int{chunk};
    }
  }
  EXPECT_EQ(microphone->FirmwareData(), sent);
  EXPECT_EQ(Query(0x0A), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
  // A new permission query starts a new image.
  Query({0x90, 0, 0, 0, 0, 0, 0, 0, 17}, 0x90);
  EXPECT_TRUE(microphone->FirmwareData().empty());
  EXPECT_EQ(microphone->AnnouncedImageSize(), 17u);
}

TEST_F(SimMicrophoneTest, PermissionAndChecksumAnswerAsConfigured) {
  struct Case {
    bool allowed, accepted;
  };
  const Case cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowed) + "/" + std::to_string(c.accepted));
    Plug(3700);
    microphone->SetUpgradeAllowed(c.allowed);
    microphone->SetChecksumAccepted(c.accepted);
    EXPECT_EQ(Query(0x90)[7], c.allowed ? 1 : 0);
    EXPECT_EQ(Query(0x0A)[7], c.accepted ? 1 : 0);
  }
}

TEST_F(SimMicrophoneTest, FirmwareHistoryIsTheCountAndEightRecords) {
  Plug(3500);
  EXPECT_EQ(Query(0x92), Bytes(8, 0));
  for (int record = 0; record < 8; ++record) {
    auto answer = Answer();
    ASSERT_TRUE(answer) << record;
    EXPECT_EQ((*answer)[0], 0x92);
  }
  EXPECT_FALSE(Answer(50));
}

// ---- Reports --------------------------------------------------------------------------------

TEST_F(SimMicrophoneTest, SixtyFiveByteReportsCarryTheSameAnswers) {
  SimMicrophoneSpec spec;
  spec.model = 3700;
  spec.reportLength = 65;
  Plug(spec);
  EXPECT_EQ(Identify().model, 3700);  // Answer() checks every report is 65 bytes
  EXPECT_EQ(Query(0x8B), (Bytes{0, 0, 0, 0x0E, 0x74, 0x0D, 0xAC, 0}));
}

TEST_F(SimMicrophoneTest, OtherReportIdsAndUnknownCommandsGoUnanswered) {
  Plug(3500);
  Bytes otherId(10, 0);
  otherId[0] = 1;
  otherId[1] = 0x83;
  SimBusPort port(bus, device);
  ASSERT_TRUE(port.Write(otherId));
  for (uint8_t code : {0x08, 0x14, 0x15, 0x19, 0x30, 0xB0, 0xFF}) ASSERT_TRUE(Send({code}));
  EXPECT_FALSE(Answer(100));
}

TEST_F(SimMicrophoneTest, ScriptedAnswersOverrideTheMicrophone) {
  Plug(3500);
  bus.OnOutputReport(device, simbus::MatchPrefix({0x00, 0x83}),
                     {{0, {0x00, 19, 0, 0, 0, 0, 0, 0, 0, 0}}}, 1);
  ASSERT_TRUE(Send({0x83}));
  auto busy = Answer();
  ASSERT_TRUE(busy);
  EXPECT_EQ((*busy)[0], 19);
  EXPECT_EQ(Query(0x83)[7], 0x80);  // the rule used up: the microphone again
}

}  // namespace
