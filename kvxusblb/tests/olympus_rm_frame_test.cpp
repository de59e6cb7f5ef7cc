// The RM microphones' command frames: requests, and which answers give a name and a serial.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "families/othermakers/OlympusRMFrame.h"

using namespace olympusrm;

namespace {

// An answer of `length` bytes echoing command/sub-command, with `text` from byte 11.
std::vector<uint8_t> Answer(uint8_t command, uint8_t sub, const std::string& text,
                            size_t length = kFrameSize) {
  std::vector<uint8_t> answer(length, 0);
  if (length > kEchoSubCommandByte) {
    answer[kEchoCommandByte] = command;
    answer[kEchoSubCommandByte] = sub;
  }
  for (size_t i = 0; i < text.size() && kDataByte + i < length; ++i) {
    answer[kDataByte + i] = static_cast<uint8_t>(text[i]);
  }
  return answer;
}

}  // namespace

TEST(OlympusRMFrame, RequestCarriesCommandAndSubCommandOnly) {
  const Frame frame = Request(kQueryCommand, kSerialSubCommand);
  EXPECT_EQ(frame[0], 0xE0);
  EXPECT_EQ(frame[1], 6);
  for (size_t i = 2; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0) << i;
}

TEST(OlympusRMFrame, AnswersAreCheckedForLengthAndEcho) {
  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    AnswerCheck expected;
  };
  const Case cases[] = {
      {"whole frame", Answer(0xE0, 6, "123456789"), AnswerCheck::Matches},
      {"just reaches byte 19", Answer(0xE0, 6, "123456789", 20), AnswerCheck::Matches},
      {"ends at byte 18", Answer(0xE0, 6, "12345678", 19), AnswerCheck::TooShort},
      {"empty", {}, AnswerCheck::TooShort},
      {"other sub-command", Answer(0xE0, 5, "123456789"), AnswerCheck::EchoMismatch},
      {"other command", Answer(0xE1, 6, "123456789"), AnswerCheck::EchoMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckAnswer(c.answer.data(), c.answer.size(), 0xE0, 6), c.expected);
  }
  EXPECT_EQ(CheckAnswer(nullptr, 64, 0xE0, 6), AnswerCheck::TooShort);
}

TEST(OlympusRMFrame, SerialIsTheLetterOAndNineCharacters) {
  struct Case {
    std::string data;  // from byte 11 on
    const char* expected;
  };
  const Case cases[] = {
      {"123456789", "O123456789"},
      // Only bytes 11-19 belong to the serial.
      {"123456789XYZ", "O123456789"},
      // A NUL ends the text early.
      {std::string("1234\0" "6789", 9), "O1234"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> answer = Answer(0xE0, 6, c.data);
    SerialText serial = {};
    ASSERT_TRUE(DecodeSerial(answer.data(), answer.size(), serial));
    EXPECT_STREQ(serial.data(), c.expected);
  }
}

TEST(OlympusRMFrame, NameIsEightCharactersFromByte11) {
  const std::vector<uint8_t> answer = Answer(0xE0, 5, "MIKE1234EXTRA");
  NameText name = {};
  ASSERT_TRUE(DecodeName(answer.data(), answer.size(), name));
  EXPECT_STREQ(name.data(), "MIKE1234");
}

TEST(OlympusRMFrame, RefusedAnswersLeaveEmptyTexts) {
  const std::vector<uint8_t> wrongEcho = Answer(0xE0, 5, "123456789");
  const std::vector<uint8_t> tooShort = Answer(0xE0, 6, "12345678", 19);
  SerialText serial;
  serial.fill('x');
  EXPECT_FALSE(DecodeSerial(wrongEcho.data(), wrongEcho.size(), serial));
  EXPECT_STREQ(serial.data(), "");
  EXPECT_FALSE(DecodeSerial(tooShort.data(), tooShort.size(), serial));
  EXPECT_STREQ(serial.data(), "");
  NameText name;
  name.fill('x');
  EXPECT_FALSE(DecodeName(tooShort.data(), 10, name));
  EXPECT_STREQ(name.data(), "");
}
