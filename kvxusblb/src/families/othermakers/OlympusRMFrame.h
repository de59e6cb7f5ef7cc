// The frames of the RM microphones' small command channel: a 64-byte request whose first two
// bytes are the command and its sub-command, and a 64-byte answer that echoes them in bytes 8
// and 9 and carries its data from byte 11.
//
// Two queries are known: the device name (0xE0/5, eight characters in bytes 11-18) and the
// serial number (0xE0/6, nine characters in bytes 11-19, shown after the letter 'O').
//
// OS-free: no system call, so the decoder is tested natively and fuzzed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace olympusrm {

constexpr size_t kFrameSize = 64;
constexpr uint8_t kQueryCommand = 0xE0;
constexpr uint8_t kNameSubCommand = 5;
constexpr uint8_t kSerialSubCommand = 6;

constexpr size_t kEchoCommandByte = 8;
constexpr size_t kEchoSubCommandByte = 9;
constexpr size_t kDataByte = 11;
constexpr size_t kNameCharacters = 8;
constexpr size_t kSerialCharacters = 9;
// Every answer has to reach the serial's last byte (19): a shorter one is not an answer.
constexpr size_t kMinAnswerLength = kDataByte + kSerialCharacters;

// The device name and its terminating NUL.
using NameText = std::array<char, kNameCharacters + 1>;
// 'O', the nine serial characters and the NUL.
using SerialText = std::array<char, 1 + kSerialCharacters + 1>;

using Frame = std::array<uint8_t, kFrameSize>;

// The request of one query: command, sub-command, the rest zero.
Frame Request(uint8_t command, uint8_t subCommand);

enum class AnswerCheck {
  Matches,       // echoes the request and is long enough
  TooShort,      // ends before byte 19
  EchoMismatch,  // answers another command
};

AnswerCheck CheckAnswer(const uint8_t* answer, size_t length, uint8_t command,
                        uint8_t subCommand);

// The texts of a matching answer (bytes 11-18 / 11-19, always NUL-terminated; the characters are
// taken as they are, a NUL among them ends the text). False for an answer CheckAnswer refuses.
bool DecodeName(const uint8_t* answer, size_t length, NameText& name);
bool DecodeSerial(const uint8_t* answer, size_t length, SerialText& serial);

}  // namespace olympusrm
