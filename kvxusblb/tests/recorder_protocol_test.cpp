// The byte-level protocol of the command-collection recorders: the identity record and its
// texts, the LED mask, the clock sequence shared per call, the settings codes, the file commands
// built from the remote side's blocks and the button and barcode reports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/FanOutCall.h"
#include "families/recorders/Krt3FileCommands.h"
#include "families/recorders/Krt3Protocol.h"
#include "families/recorders/RecorderClockSequence.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes IdentityAnswer() {
  Bytes answer(64, 0);
  answer[0] = 0x82;
  answer[1] = 0x7C;  // model 9596 = 0x257C
  answer[2] = 0x25;
  answer[3] = 0x5A;
  std::memcpy(&answer[4], "Pocket recorder", 15);
  answer[44] = 7;
  const uint32_t serial = 4294967295u;  // ten digits
  for (int i = 0; i < 4; ++i) answer[45 + i] = static_cast<uint8_t>(serial >> (8 * i));
  answer[49] = 1;
  answer[50] = 90;
  answer[51] = 4;
  return answer;
}

TEST(RecorderIdentity, DecodesTheAnswerAndWritesItBackInTheSameLayout) {
  const Bytes answer = IdentityAnswer();
  const auto identity = krt3::DecodeIdentity(answer.data(), answer.size());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->model, 9596);
  EXPECT_EQ(identity->byte3, 0x5A);
  EXPECT_STREQ(identity->product.data(), "Pocket recorder");
  EXPECT_EQ(identity->feature, 7);
  EXPECT_EQ(identity->serial, 4294967295u);
  EXPECT_EQ(krt3::SerialText(identity->serial), "4294967295");
  EXPECT_EQ(identity->firmwareNumber, 4);

  const krt3::Frame frame = krt3::EncodeIdentity(*identity);
  Bytes expected = answer;
  expected[0] = 0x02;
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), expected);
}

TEST(RecorderIdentity, RefusesShortOrForeignAnswersAndKeepsTheProductTerminated) {
  Bytes answer = IdentityAnswer();
  EXPECT_FALSE(krt3::DecodeIdentity(answer.data(), 51));
  answer[0] = 0x80;
  EXPECT_FALSE(krt3::DecodeIdentity(answer.data(), answer.size()));
  answer = IdentityAnswer();
  std::memset(&answer[4], 'A', 40);
  const auto identity = krt3::DecodeIdentity(answer.data(), answer.size());
  ASSERT_TRUE(identity);
  EXPECT_EQ(std::string(identity->product.data()), std::string(40, 'A'));
}

TEST(RecorderIdentity, FirmwareTextAndItsVersion) {
  struct Case {
    uint8_t major, minor;
    const char* text;
    uint16_t version;
  };
  const Case cases[] = {
      {1, 90, "1.090", 0x015A}, {3, 89, "3.089", 0x0359}, {3, 90, "3.090", 0x035A},
      {12, 5, "12.00", 0x0C00}, {0, 0, "0.000", 0x0000}};
  for (const Case& c : cases) {
    const std::string text = krt3::FirmwareText(c.major, c.minor);
    EXPECT_EQ(text, c.text);
    const auto version = krt3::FirmwareTextVersion(text.c_str(), text.size() + 1);
    ASSERT_TRUE(version) << c.text;
    EXPECT_EQ(*version, c.version) << c.text;
  }
  // Texts an identity never made: no version.
  for (const char* text : {"", "390", "12345.6", ".5", "a.1"}) {
    EXPECT_FALSE(krt3::FirmwareTextVersion(text, std::strlen(text) + 1)) << text;
  }
  // A text without its NUL is read only within its field.
  const char unterminated[3] = {'3', '.', '9'};
  EXPECT_EQ(krt3::FirmwareTextVersion(unterminated, sizeof unterminated), 0x0309);
}

TEST(RecorderIdentity, SettersAcceptOnlyWhatTheRecordCarries) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t value;
  };
  const Case serials[] = {{"0", true, 0},          {"12345678", true, 12345678},
                          {"4294967295", true, 4294967295u}, {"4294967296", false, 0},
                          {"", false, 0},          {"12a", false, 0},
                          {"-1", false, 0},        {"00000000001", false, 0}};
  for (const Case& c : serials) {
    const auto parsed = krt3::ParseSerialText(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, c.value) << c.text;
    }
  }
  EXPECT_FALSE(krt3::ParseSerialText(nullptr));
  EXPECT_TRUE(krt3::ProductString(std::string(40, 'p').c_str()));
  EXPECT_FALSE(krt3::ProductString(std::string(41, 'p').c_str()));
  EXPECT_FALSE(krt3::ProductString(nullptr));
}

TEST(RecorderLeds, MaskBitsPerLedAndState) {
  struct Case {
    uint8_t stored;
    uint32_t led, state;
    uint8_t sent;
    bool stores;
  };
  const Case cases[] = {
      {0xFF, 0, 0, 0xFF, true}, {0xFF, 0, 1, 0xFD, true}, {0xFF, 0, 2, 0xFE, true},
      {0xFF, 0, 3, 0xFC, true}, {0xFF, 1, 3, 0xF3, true}, {0x00, 1, 1, 0x04, true},
      {0x00, 0, 101, 0xFF, true}, {0x5A, 0, 7, 0x00, false}, {0x5A, 1, 4, 0x00, false}};
  for (const Case& c : cases) {
    const krt3::LedMask mask = krt3::LedMaskFor(c.stored, c.led, c.state);
    EXPECT_EQ(mask.sent, c.sent) << c.led << "/" << c.state;
    EXPECT_EQ(mask.stored, c.stores) << c.led << "/" << c.state;
  }
}

// ---- Clock sequence -------------------------------------------------------------------------

using Kind = RecorderClockSequence::StepKind;

TEST(RecorderClock, OneRecorderTakesAStartAndSixValues) {
  RecorderClockSequence sequence;
  krt3::ClockFrame frame;
  EXPECT_EQ(sequence.Take(300, 0).kind, Kind::None);
  EXPECT_EQ(sequence.Take(214, 0).kind, Kind::Start);
  frame.Start();
  const uint32_t values[] = {26, 12, 29, 202, 214 - 1, 59};
  for (int i = 0; i < 6; ++i) {
    const auto step = sequence.Take(values[i], 0);
    ASSERT_EQ(step.kind, Kind::Value);
    EXPECT_EQ(step.position, i + 1);
    EXPECT_EQ(step.IsLastValue(), i == 5);
    EXPECT_TRUE(frame.Put(step.position, values[i]));
  }
  EXPECT_EQ(sequence.NextPosition(), 0);
  EXPECT_EQ(sequence.Take(215, 0).kind, Kind::None) << "the seventh call is a mode again";
  Bytes expected(64, 0);
  expected[0] = 0x06;
  for (int i = 0; i < 6; ++i) expected[1 + i] = static_cast<uint8_t>(values[i]);
  EXPECT_EQ(Bytes(frame.Bytes().begin(), frame.Bytes().end()), expected);
}

TEST(RecorderClock, StartAgainInTheMiddleAndReset) {
  RecorderClockSequence sequence;
  sequence.Take(214, 0);
  sequence.Take(1, 0);
  EXPECT_EQ(sequence.Take(214, 0).kind, Kind::Start) << "214 is never a clock value";
  EXPECT_EQ(sequence.Take(5, 0).position, 1);
  sequence.Reset();
  EXPECT_EQ(sequence.Take(5, 0).kind, Kind::None);
}

TEST(RecorderClock, EveryRecorderOfOneCallGetsTheSameStep) {
  RecorderClockSequence sequence;
  for (uint32_t mode : {214u, 1u, 2u, 3u, 4u, 5u, 6u}) {
    FanOutCall call;
    const auto first = sequence.Take(mode, FanOutCall::Current());
    const auto second = sequence.Take(mode, FanOutCall::Current());
    EXPECT_EQ(first.kind, second.kind) << mode;
    EXPECT_EQ(first.position, second.position) << mode;
    EXPECT_NE(first.kind, Kind::None) << mode;
  }
  EXPECT_EQ(sequence.NextPosition(), 0);
  EXPECT_EQ(FanOutCall::Current(), 0u);
}

// ---- Settings and modes -----------------------------------------------------------------------

TEST(RecorderSettings, CodesPerGeneration) {
  struct Case {
    uint32_t code;
    bool third, fourth;
    uint8_t command;
    bool read;
  };
  const Case cases[] = {
      {2100, true, true, 0x81, true},   {2101, true, true, 0x01, false},
      {2107, true, true, 0x25, false},  {2109, true, true, 0x26, false},
      {2110, false, true, 0xA7, true},  {2117, false, true, 0xA9, true},
      {2118, false, false, 0, false},   {2119, false, true, 0x98, true},
      {2120, false, false, 0, false},   {9990, true, true, 0, true},
      {9991, true, true, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(krt3::SettingsTransferFor(c.code, false).has_value(), c.third) << c.code;
    const auto fourth = krt3::SettingsTransferFor(c.code, true);
    ASSERT_EQ(fourth.has_value(), c.fourth) << c.code;
    if (!fourth) continue;
    EXPECT_EQ(fourth->command, c.command) << c.code;
    EXPECT_EQ(fourth->read, c.read) << c.code;
  }
  uint8_t block[64];
  for (size_t i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i + 1);
  const krt3::Frame cooked = krt3::SettingsFrame(*krt3::SettingsTransferFor(2102, false), block);
  EXPECT_EQ(cooked[0], 0x91);
  EXPECT_EQ(cooked[63], 64);
  const krt3::Frame raw = krt3::SettingsFrame(*krt3::SettingsTransferFor(9991, false), block);
  EXPECT_EQ(raw[0], 1) << "a raw block goes out as it is";
}

TEST(RecorderModes, WriteOnlyCommands) {
  const std::pair<uint32_t, uint8_t> cases[] = {{213, 0x04}, {215, 0x07}, {218, 0x05},
                                                {220, 0x0A}, {223, 0x16}, {214, 0},
                                                {219, 0},    {300, 0}};
  for (const auto& c : cases) EXPECT_EQ(krt3::ModeCommand(c.first), c.second) << c.first;
}

// ---- File commands ----------------------------------------------------------------------------

struct Blocks {
  uint8_t one[krt3::kBlock1Size] = {};
  uint8_t two[krt3::kBlock2Size] = {};
};

TEST(RecorderFileCommands, FramesFromTheBlocks) {
  Blocks blocks;
  std::memcpy(blocks.one, "ABCDEFGHIJKLMNOPQRS", 19);
  std::memcpy(blocks.two, "abcdefghijklmnopqrs", 19);
  struct Case {
    uint32_t mode;
    uint8_t command;
    krt3::FileAnswer answer;
    const char* bytesFrom1;  // frame bytes from 1 on
  };
  const Case cases[] = {
      {1100, 0x8F, krt3::FileAnswer::Query, ""},
      {1101, 0x0D, krt3::FileAnswer::Status, "ABCD"},
      {1103, 0x0E, krt3::FileAnswer::Status, "ABCDabcd"},
      {1105, 0x0F, krt3::FileAnswer::Status, "ABCDEFGHIJKLMNOPabcdefghijklmnop"},
      {1107, 0x10, krt3::FileAnswer::Delete, "ABCDEFGHIJKLMNOPQRS"},
      {1108, 0x8D, krt3::FileAnswer::Query, ""},
  };
  for (const Case& c : cases) {
    const auto command = krt3::EncodeFileCommand(c.mode, blocks.one, blocks.two);
    ASSERT_TRUE(command) << c.mode;
    Bytes expected(64, 0);
    expected[0] = c.command;
    std::memcpy(&expected[1], c.bytesFrom1, std::strlen(c.bytesFrom1));
    EXPECT_EQ(Bytes(command->frame.begin(), command->frame.end()), expected) << c.mode;
    EXPECT_EQ(command->answer, c.answer) << c.mode;
  }
  const auto clear = krt3::EncodeFileCommand(1106, nullptr, blocks.two);
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->frame[1], 0);
  EXPECT_EQ(clear->frame[17], 'a');
}

TEST(RecorderFileCommands, RefusedBlocks) {
  Blocks blocks;
  // An empty name, modes outside the range, a missing block.
  EXPECT_FALSE(krt3::EncodeFileCommand(1101, blocks.one, blocks.two));
  EXPECT_FALSE(krt3::EncodeFileCommand(1103, blocks.one, blocks.two));
  EXPECT_FALSE(krt3::EncodeFileCommand(1099, blocks.one, blocks.two));
  EXPECT_FALSE(krt3::EncodeFileCommand(1109, blocks.one, blocks.two));
  EXPECT_FALSE(krt3::EncodeFileCommand(1105, nullptr, blocks.two));
  // Delete names: 61 characters go, 62 do not, and a block without a NUL is read no further.
  std::memset(blocks.one, 'n', 61);
  EXPECT_TRUE(krt3::EncodeFileCommand(1107, blocks.one, blocks.two));
  std::memset(blocks.one, 'n', 62);
  EXPECT_FALSE(krt3::EncodeFileCommand(1107, blocks.one, blocks.two));
  auto whole = std::make_unique<uint8_t[]>(krt3::kBlock1Size);
  std::memset(whole.get(), 'n', krt3::kBlock1Size);
  EXPECT_FALSE(krt3::EncodeFileCommand(1107, whole.get(), blocks.two));
}

TEST(RecorderFileCommands, AnswersIntoTheBlocksAndTheirStatus) {
  Bytes answer(64, 0);
  answer[0] = 0x8F;
  for (size_t i = 1; i <= 24; ++i) answer[i] = static_cast<uint8_t>('a' + i - 1);
  struct Case {
    uint32_t mode;
    const char* text;
  };
  const Case cases[] = {{1100, "uvwx"}, {1102, "qrst"}, {1104, "abcdefghijklmnop"}};
  for (const Case& c : cases) {
    Blocks blocks;
    std::memset(blocks.one, 'z', sizeof blocks.one);
    std::memset(blocks.two, 'z', sizeof blocks.two);
    EXPECT_TRUE(krt3::DecodeFileAnswer(c.mode, answer.data(), answer.size(), blocks.one,
                                       blocks.two));
    EXPECT_STREQ(reinterpret_cast<const char*>(blocks.one), c.text) << c.mode;
    EXPECT_EQ(blocks.two[0], 0) << c.mode;
  }
  Blocks flags;
  answer[1] = 0xFF;
  EXPECT_TRUE(krt3::DecodeFileAnswer(1108, answer.data(), answer.size(), flags.one, flags.two));
  EXPECT_EQ(flags.one[0], 1);
  EXPECT_FALSE(krt3::DecodeFileAnswer(1100, answer.data(), 24, flags.one, flags.two));

  struct StatusCase {
    krt3::FileAnswer kind;
    uint8_t byte1, byte2;
    HidManagerError status;
  };
  const StatusCase statuses[] = {
      {krt3::FileAnswer::Status, 0x00, 0x80, ERR_NONE},
      {krt3::FileAnswer::Status, 0xFF, 0x7F, ERR_INVALID_PARAMETER},
      {krt3::FileAnswer::Delete, 1, 0, ERR_NONE},
      {krt3::FileAnswer::Delete, 0, 0, krt3::kDeleteRefused}};
  for (const StatusCase& c : statuses) {
    const uint8_t bytes[3] = {0, c.byte1, c.byte2};
    EXPECT_EQ(krt3::FileAnswerStatus(c.kind, bytes, sizeof bytes), c.status);
  }
}

// ---- Reports ----------------------------------------------------------------------------------

TEST(RecorderReports, ButtonsAndBarcode) {
  const uint8_t buttons[] = {0, 0x80, 0x05, 0x03};
  EXPECT_EQ(krt3::HeldButtons(buttons, sizeof buttons), (1u << 0) | (1u << 2) | (3u << 10));
  EXPECT_FALSE(krt3::HeldButtons(buttons, 3));

  Bytes report(64, 0);
  report[1] = 0x8C;
  std::memcpy(&report[2], "4006381333931", 13);
  report[20] = 'x';  // after the first NUL
  EXPECT_EQ(krt3::BarcodeText(report.data(), report.size()), std::string("4006381333931"));
  std::memset(&report[2], '7', 45);
  EXPECT_EQ(krt3::BarcodeText(report.data(), report.size()), std::string(40, '7'));
  EXPECT_FALSE(krt3::BarcodeText(report.data(), 41));
}

}  // namespace
