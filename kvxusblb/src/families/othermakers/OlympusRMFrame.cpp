// The RM command frames: building requests and reading answers, without system calls.
#include "families/othermakers/OlympusRMFrame.h"

#include <algorithm>

namespace olympusrm {

namespace {

// Copies `count` data characters from byte 11 on into `text` after `prefix` characters already
// there; the text ends at the first NUL and is always terminated.
template <size_t N>
void CopyData(const uint8_t* answer, size_t count, size_t prefix, std::array<char, N>& text) {
  static_assert(N > 0, "a text needs room for its NUL");
  size_t at = prefix;
  for (size_t i = 0; i < count && at + 1 < N; ++i) {
    const char c = static_cast<char>(answer[kDataByte + i]);
    if (c == '\0') break;
    text[at++] = c;
  }
  text[at] = '\0';
}

}  // namespace

Frame Request(uint8_t command, uint8_t subCommand) {
  Frame frame = {};
  frame[0] = command;
  frame[1] = subCommand;
  return frame;
}

AnswerCheck CheckAnswer(const uint8_t* answer, size_t length, uint8_t command,
                        uint8_t subCommand) {
  if (answer == nullptr || length < kMinAnswerLength) return AnswerCheck::TooShort;
  if (answer[kEchoCommandByte] != command || answer[kEchoSubCommandByte] != subCommand) {
    return AnswerCheck::EchoMismatch;
  }
  return AnswerCheck::Matches;
}

bool DecodeName(const uint8_t* answer, size_t length, NameText& name) {
  name.fill('\0');
  if (CheckAnswer(answer, length, kQueryCommand, kNameSubCommand) != AnswerCheck::Matches) {
    return false;
  }
  CopyData(answer, kNameCharacters, 0, name);
  return true;
}

bool DecodeSerial(const uint8_t* answer, size_t length, SerialText& serial) {
  serial.fill('\0');
  if (CheckAnswer(answer, length, kQueryCommand, kSerialSubCommand) != AnswerCheck::Matches) {
    return false;
  }
  serial[0] = 'O';
  CopyData(answer, kSerialCharacters, 1, serial);
  return true;
}

}  // namespace olympusrm
