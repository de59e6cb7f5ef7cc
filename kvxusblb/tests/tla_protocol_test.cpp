// The wireless microphone's protocol without a device: the frames it writes, what its answers
// decode to (short ones included), the configuration record mapping, the LED state bytes and
// the exchange rule over a scripted channel with its own clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "families/handmicrophones/TlaExchange.h"
#include "families/handmicrophones/TlaFrames.h"
#include "families/handmicrophones/TlaLedStates.h"
#include "families/handmicrophones/TlaUpgradePlan.h"

namespace tla = kvxusb::tla;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Head(const tla::Frame& frame, size_t count) {
  return Bytes(frame.begin(), frame.begin() + count);
}

bool RestIsZero(const tla::Frame& frame, size_t from) {
  for (size_t i = from; i < frame.size(); ++i) {
    if (frame[i] != 0) return false;
  }
  return true;
}

TEST(TlaFrames, RequestsCarryTheirCommandAndData) {
  struct Case {
    const char* name;
    tla::Frame frame;
    Bytes head;
  };
  const Case cases[] = {
      {"model high byte first", tla::SetModelNumberRequest(0x0BB8), {0x07, 0x0B, 0xB8}},
      {"serial cut at 8", *tla::SetSerialNumberRequest("ABCDEFGHIJ"),
       {0x06, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
      {"short serial zero-padded", *tla::SetSerialNumberRequest("AB"), {0x06, 'A', 'B'}},
      {"led bytes", tla::LedRequest(0x12, 0x34), {0x02, 0x12, 0x34}},
      {"button event keeps the flag", *tla::SetButtonEventRequest(17, 5, true), {0x01, 17, 133}},
      {"button event without flag", *tla::SetButtonEventRequest(3, 5, false), {0x01, 3, 5}},
      {"get button event", tla::GetButtonEventRequest(4), {0x81, 4}},
      {"short chunk zero-padded", tla::FirmwareDataRequest(Bytes{1, 2, 3, 4}.data(), 4),
       {0x09, 1, 2, 3, 4}},
      {"identify", tla::Request(tla::command::kIdentifyDevice), {0x0B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Head(c.frame, c.head.size()), c.head);
    EXPECT_TRUE(RestIsZero(c.frame, c.head.size()));
  }
}

TEST(TlaFrames, RefusedRequests) {
  EXPECT_FALSE(tla::SetSerialNumberRequest(nullptr));
  EXPECT_FALSE(tla::SetTestRequest(nullptr));
  EXPECT_FALSE(tla::SetButtonEventRequest(18, 1, false));
  const std::string longText(80, 'x');
  const tla::Frame test = *tla::SetTestRequest(longText.c_str());
  EXPECT_EQ(test[0], 0x99);
  EXPECT_EQ(test[63], 'x');  // 63 characters fill bytes 1-63 exactly
}

TEST(TlaFrames, FullChunkFillsTheFrame) {
  Bytes chunk(70, 0xAA);
  const tla::Frame frame = tla::FirmwareDataRequest(chunk.data(), chunk.size());
  EXPECT_EQ(frame[0], 0x09);
  for (size_t i = 1; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0xAA) << i;
}

TEST(TlaFrames, AnswersDecodeAndShortOnesAreRefused) {
  const Bytes answer = {0x00, 0x0B, 0xB8, 3, 4, 5, 'S', '7', '8'};
  EXPECT_EQ(*tla::ModelNumberOf(answer.data(), 3), 0x0BB8);
  EXPECT_FALSE(tla::ModelNumberOf(answer.data(), 2));
  const tla::DeviceStatus status = *tla::DeviceStatusOf(answer.data(), 6);
  EXPECT_EQ(status.field0, 0x0Bu);
  EXPECT_EQ(status.field1, 3u);
  EXPECT_EQ(status.field2, 5u);
  EXPECT_FALSE(tla::DeviceStatusOf(answer.data(), 5));
  const tla::SerialText serial = *tla::SerialNumberOf(answer.data(), 9);
  EXPECT_EQ(serial[8], '\0');
  EXPECT_EQ(serial[7], '8');
  EXPECT_FALSE(tla::SerialNumberOf(answer.data(), 8));
  EXPECT_FALSE(tla::ButtonEventOf(answer.data(), 1));
  EXPECT_FALSE(tla::ChecksumOf(answer.data(), 1));
  EXPECT_FALSE(tla::UpgradeAllowedOf(answer.data(), 1));
  EXPECT_FALSE(tla::FirmwareVersionOf(answer.data(), 2));
}

TEST(TlaFrames, ByteOneOutcomes) {
  struct Case {
    uint8_t byte1;
    uint8_t event;
    bool flag;
    HidManagerError allowed;
    HidManagerError checksum;
  };
  const Case cases[] = {
      {0, 0, false, ERR_NONE, ERR_NONE},
      {1, 1, false, ERR_UPGRADE_NOT_ALLOWED, ERR_DEVICE_NOT_OPEN},
      {2, 2, false, ERR_UPGRADE_NOT_ALLOWED, ERR_NONE},
      {127, 127, false, ERR_UPGRADE_NOT_ALLOWED, ERR_NONE},
      {128, 0, true, ERR_UPGRADE_NOT_ALLOWED, ERR_NONE},
      {133, 5, true, ERR_UPGRADE_NOT_ALLOWED, ERR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte1));
    const uint8_t answer[] = {0, c.byte1};
    const tla::ButtonEvent event = *tla::ButtonEventOf(answer, 2);
    EXPECT_EQ(event.event, c.event);
    EXPECT_EQ(event.flag, c.flag);
    EXPECT_EQ(*tla::UpgradeAllowedOf(answer, 2), c.allowed);
    EXPECT_EQ(*tla::ChecksumOf(answer, 2), c.checksum);
  }
}

// ---- Configuration record -----------------------------------------------------------------

TEST(TlaConfiguration, SetSendsFlagsAsZeroOrOne) {
  KVXUSB_DeviceConfiguration record{};
  record.dwTrackballSensitivity = 2;
  record.dwOptionFlag = 7;
  record.dwFlagBit0 = 16;
  record.dwConfig2Bit1 = 1;
  record.wConfigByte6 = 200;
  record.wConfig2Byte5 = 9;
  record.wConfig2Byte7 = 255;
  record.dwOptionValue = 0x1FF;  // not a flag: its low byte goes out
  record.wConfig2Byte6 = 77;
  record.dwFlagBit4 = 0x40;
  record.dwFlagBit1 = 1;  // not on this device: never sent
  const tla::Frame frame = *tla::SetConfigurationRequest(record);
  EXPECT_EQ(Head(frame, 15),
            (Bytes{0x03, 2, 1, 1, 0, 0, 0, 0, 1, 200, 9, 255, 0xFF, 77, 1}));
  EXPECT_TRUE(RestIsZero(frame, 15));
}

TEST(TlaConfiguration, SetRefusesWhatTheDeviceCannotHold) {
  struct Case {
    const char* name;
    void (*change)(KVXUSB_DeviceConfiguration&);
    bool valid;
  };
  const Case cases[] = {
      {"sensitivity 0", [](KVXUSB_DeviceConfiguration& r) { r.dwTrackballSensitivity = 0; }, true},
      {"sensitivity 2", [](KVXUSB_DeviceConfiguration& r) { r.dwTrackballSensitivity = 2; }, true},
      {"sensitivity 3", [](KVXUSB_DeviceConfiguration& r) { r.dwTrackballSensitivity = 3; }, false},
      {"sensitivity 254",
       [](KVXUSB_DeviceConfiguration& r) { r.dwTrackballSensitivity = 254; }, false},
      {"sensitivity 255",
       [](KVXUSB_DeviceConfiguration& r) { r.dwTrackballSensitivity = 255; }, true},
      {"offset 32 is 256", [](KVXUSB_DeviceConfiguration& r) { r.wConfigByte6 = 256; }, false},
      {"offset 34 is 256", [](KVXUSB_DeviceConfiguration& r) { r.wConfig2Byte5 = 256; }, false},
      {"offset 36 is 256", [](KVXUSB_DeviceConfiguration& r) { r.wConfig2Byte7 = 256; }, false},
      {"offset 56 is 256", [](KVXUSB_DeviceConfiguration& r) { r.wConfig2Byte6 = 256; }, false},
      {"offset 56 is 255", [](KVXUSB_DeviceConfiguration& r) { r.wConfig2Byte6 = 255; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVXUSB_DeviceConfiguration record{};
    c.change(record);
    EXPECT_EQ(tla::IsConfigurationValid(record), c.valid);
    EXPECT_EQ(tla::SetConfigurationRequest(record).has_value(), c.valid);
  }
}

TEST(TlaConfiguration, GetStoresEachAnswerByteAsItStands) {
  Bytes answer = {0x83, 2, 5, 6, 7, 8, 9, 10, 11, 200, 201, 202, 203, 204, 205};
  KVXUSB_DeviceConfiguration record{};
  record.dwFlagBit1 = 0xDEAD;  // outside the mapping: left alone
  ASSERT_TRUE(tla::ApplyConfigurationAnswer(answer.data(), answer.size(), record));
  EXPECT_EQ(record.dwTrackballSensitivity, 2u);
  EXPECT_EQ(record.dwOptionFlag, 5u);
  EXPECT_EQ(record.dwFlagBit0, 6u);
  EXPECT_EQ(record.dwFlagBit2, 7u);
  EXPECT_EQ(record.dwFlagBit3, 8u);
  EXPECT_EQ(record.dwFlagBit6, 9u);
  EXPECT_EQ(record.dwConfig2Bit0, 10u);
  EXPECT_EQ(record.dwConfig2Bit1, 11u);
  EXPECT_EQ(record.wConfigByte6, 200u);
  EXPECT_EQ(record.wConfig2Byte5, 201u);
  EXPECT_EQ(record.wConfig2Byte7, 202u);
  EXPECT_EQ(record.dwOptionValue, 203u);
  EXPECT_EQ(record.wConfig2Byte6, 204u);
  EXPECT_EQ(record.dwFlagBit4, 205u);
  EXPECT_EQ(record.dwFlagBit1, 0xDEADu);
  KVXUSB_DeviceConfiguration untouched{};
  EXPECT_FALSE(tla::ApplyConfigurationAnswer(answer.data(), 14, untouched));
  EXPECT_EQ(untouched.dwTrackballSensitivity, 0u);
}

// ---- LED state bytes ----------------------------------------------------------------------

TEST(TlaLedStates, FieldsAndRefusals) {
  struct Step {
    uint32_t led, kind, state;
    tla::TlaLedStates::Update update;
    uint8_t byte1, byte2;
  };
  using U = tla::TlaLedStates::Update;
  const Step steps[] = {
      {1, 0, 1, U::Send, 0x00, 0x00},     // LED 1 has no field: bytes unchanged
      {2, 0, 3, U::Send, 0x03, 0x00},     // pair 0
      {2, 1, 1, U::Send, 0x07, 0x00},     // pair 1
      {3, 1, 2, U::Send, 0x87, 0x00},     // pair 3
      {3, 2, 1, U::Refused, 0x87, 0x00},  // pair 4 lies outside byte 1
      {5, 0, 2, U::Send, 0x87, 0x08},     // LED 5: pair 1 of byte 2
      {6, 2, 3, U::Send, 0x87, 0x38},     // LEDs 4-6 ignore the kind
      {4, 0, 4, U::Refused, 0x87, 0x38},  // spills into LED 5
      {4, 0, 100, U::Refused, 0x87, 0x38},
      {2, 0, 0, U::Send, 0x84, 0x38},
      {4, 0, 101, U::Send, 0x00, 0x00},   // clears both bytes
  };
  tla::TlaLedStates leds;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.led << "/" << s.kind << "/" << s.state);
    EXPECT_EQ(leds.Apply(s.led, s.kind, s.state), s.update);
    EXPECT_EQ(leds.Byte1(), s.byte1);
    EXPECT_EQ(leds.Byte2(), s.byte2);
  }
  EXPECT_EQ(Head(leds.Command(), 3), (Bytes{0x02, 0, 0}));
}

// ---- Exchange rule ------------------------------------------------------------------------

class ScriptedChannel : public tla::TlaTransport {
 public:
  bool writeFails = false;
  std::deque<Bytes> answers;  // an empty entry is a failed read
  uint32_t now = 0;
  uint32_t stepPerRead = 0;
  int writes = 0;
  int reads = 0;

  bool WriteFrame(const tla::Frame&) override {
    ++writes;
    return !writeFails;
  }
  bool ReadAnswer(Bytes& answer) override {
    ++reads;
    now += stepPerRead;
    if (answers.empty()) return false;
    answer = answers.front();
    answers.pop_front();
    return !answer.empty();
  }
  uint32_t TickCount() override { return now; }
};

TEST(TlaExchange, ReadAndValidateOutcomes) {
  struct Case {
    const char* name;
    bool writeFails;
    std::deque<Bytes> answers;
    uint32_t stepPerRead;
    HidManagerError status;
    int reads;
  };
  const Case cases[] = {
      {"echo", false, {{0x88, 1}}, 0, ERR_NONE, 1},
      {"write fails", true, {{0x88}}, 0, ERR_WRITE_REPORT, 0},
      {"read fails", false, {}, 0, ERR_READ_REPORT, 1},
      {"busy", false, {{19}}, 0, ERR_DEVICE_BUSY, 1},
      {"wrong command", false, {{0x87}}, 0, ERR_READ_REPORT, 1},
      {"empty answer", false, {Bytes{}}, 0, ERR_READ_REPORT, 1},
      {"events read over", false, {{0x80}, {0x85}, {0x9D}, {0x9E}, {0x88}}, 10, ERR_NONE, 5},
      {"failed re-read", false, {{0x9D}, Bytes{}}, 0, ERR_READ_REPORT, 2},
      // After 2000 ms the event in hand is taken as the answer, and it is not the echo.
      {"events past the filter time", false, {{0x80}, {0x80}, {0x80}, {0x88}}, 1000,
       ERR_READ_REPORT, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedChannel channel;
    channel.writeFails = c.writeFails;
    channel.answers = c.answers;
    channel.stepPerRead = c.stepPerRead;
    tla::TlaExchange exchange(channel);
    EXPECT_EQ(exchange.ReadAndValidate(tla::Request(0x88)), c.status);
    EXPECT_EQ(channel.writes, 1);
    EXPECT_EQ(channel.reads, c.reads);
  }
}

TEST(TlaExchange, WriteOnlyCommand) {
  ScriptedChannel channel;
  tla::TlaExchange exchange(channel);
  EXPECT_EQ(exchange.Write(tla::Request(0x0B)), ERR_NONE);
  channel.writeFails = true;
  EXPECT_EQ(exchange.Write(tla::Request(0x0B)), ERR_WRITE_REPORT);
  EXPECT_EQ(channel.reads, 0);
}

// ---- Status reports and readiness ---------------------------------------------------------

TEST(TlaStatusReport, ChangesInSendingOrder) {
  struct Case {
    const char* name;
    Bytes report;  // report id, kind, bytes 2..6
    std::vector<std::pair<uint32_t, uint32_t>> sent;  // status, dwParam2
    bool buttonMessages;
  };
  const Case cases[] = {
      {"nothing changed", {0, 0x9D, 0, 0, 0, 0, 1}, {}, false},
      // Byte 5 carries no value and stores nothing: exactly one 22.
      {"byte 5 alone", {0, 0x9D, 0, 0, 0, 1, 1}, {{22, 0}}, false},
      {"every field", {0, 0x9D, 2, 0, 3, 1, 4},
       {{20, 2}, {21, 3}, {22, 0}, {24, 4}}, true},
      {"field 1 back to 0 sends no buttons", {0, 0x9D, 0, 0, 0, 0, 1}, {}, false},
      {"too short", {0, 0x9D, 5, 0, 5, 1}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tla::DeviceStatus stored{0, 0, 1};
    const auto changes = tla::ApplyStatusReport(stored, c.report.data(), c.report.size());
    ASSERT_EQ(changes.size(), c.sent.size());
    bool buttons = false;
    for (size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(changes[i].status, c.sent[i].first);
      EXPECT_EQ(changes[i].value, c.sent[i].second);
      buttons = buttons || changes[i].sendsButtonMessages;
    }
    EXPECT_EQ(buttons, c.buttonMessages);
  }
}

TEST(TlaStatusReport, StoresTheNewFieldsAndGatesOnThem) {
  tla::DeviceStatus stored{0, 0, 1};
  const Bytes report = {0, 0x9D, 3, 0, 0, 0, 7};
  tla::ApplyStatusReport(stored, report.data(), report.size());
  EXPECT_EQ(stored.field0, 3u);
  EXPECT_EQ(stored.field2, 7u);
  EXPECT_TRUE(tla::ApplyStatusReport(stored, report.data(), report.size()).empty());
  struct Case {
    tla::DeviceStatus status;
    bool ready;
  };
  const Case cases[] = {
      {{0, 0, 1}, true}, {{1, 0, 0}, true}, {{2, 0, 0}, false},
      {{3, 0, 0}, false}, {{4, 0, 0}, true}, {{0, 1, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tla::IsReady(c.status), c.ready) << c.status.field0 << "/" << c.status.field1;
  }
}

// ---- Upgrade plan -------------------------------------------------------------------------

TEST(TlaUpgradePlan, ChunksOf63WithAZeroPaddedRemainder) {
  Bytes image(130);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i + 1);
  const tla::TlaUpgradePlan plan(image);
  ASSERT_EQ(plan.ChunkCount(), 3u);
  const struct {
    size_t firstByte;
    size_t dataBytes;
    std::optional<uint32_t> progress;
  } expected[] = {{0, 63, 0u}, {63, 63, 1u}, {126, 4, std::nullopt}};
  for (size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const tla::TlaUpgradePlan::Step step = plan.StepAt(index);
    EXPECT_EQ(step.request[0], 0x09);
    for (size_t i = 0; i < expected[index].dataBytes; ++i) {
      EXPECT_EQ(step.request[1 + i], image[expected[index].firstByte + i]);
    }
    EXPECT_TRUE(RestIsZero(step.request, 1 + expected[index].dataBytes));
    EXPECT_EQ(step.progress, expected[index].progress);
  }
}

TEST(TlaUpgradePlan, ProgressCountsUpOncePerStep) {
  // Many chunks: the counter never runs ahead of the share sent.
  const tla::TlaUpgradePlan plan(Bytes(63 * 300));
  uint32_t expectedNext = 0;
  for (size_t i = 0; i < plan.ChunkCount(); ++i) {
    const auto progress = plan.StepAt(i).progress;
    if (!progress) continue;
    EXPECT_EQ(*progress, expectedNext++);
    EXPECT_LE(*progress, 100 * i / plan.ChunkCount());
  }
  EXPECT_EQ(expectedNext, 100u);
  EXPECT_EQ(tla::TlaUpgradePlan(Bytes()).ChunkCount(), 0u);
}

}  // namespace
