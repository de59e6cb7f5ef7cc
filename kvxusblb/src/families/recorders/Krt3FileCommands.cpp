#include "families/recorders/Krt3FileCommands.h"

#include <cstring>

namespace krt3 {

namespace {

constexpr uint8_t kFileInfo = 0x8F;
constexpr uint8_t kSetName = 0x0D;
constexpr uint8_t kSetNames = 0x0E;
constexpr uint8_t kSetTexts = 0x0F;
constexpr uint8_t kDelete = 0x10;
constexpr uint8_t kFlags = 0x8D;

constexpr size_t kShortField = 4;
constexpr size_t kLongField = 16;
constexpr uint16_t kStatusAccepted = 0x8000;

// Where a query mode's field lies in the 0x8F answer.
struct QueryField {
  uint32_t mode;
  size_t at;
  size_t length;
};
constexpr QueryField kQueryFields[] = {{1100, 21, kShortField},
                                       {1102, 17, kShortField},
                                       {1104, 1, kLongField}};

void PutField(Frame& frame, size_t at, const uint8_t* block, size_t length) {
  std::memcpy(frame.data() + at, block, length);
}

FileCommand FileFrame(uint8_t code, FileAnswer answer) {
  FileCommand command;
  command.frame = CommandFrame(code);
  command.answer = answer;
  return command;
}

std::optional<FileCommand> DeleteCommand(const uint8_t* block1) {
  const size_t length = strnlen(reinterpret_cast<const char*>(block1), kBlock1Size);
  if (length > kDeleteNameChars) return {};
  FileCommand command = FileFrame(kDelete, FileAnswer::Delete);
  PutField(command.frame, 1, block1, length);
  return command;
}

}  // namespace

std::optional<FileCommand> EncodeFileCommand(uint32_t mode, const uint8_t* block1,
                                             const uint8_t* block2) {
  const bool needsBlock1 = mode != 1106 && mode != 1108;
  const bool needsBlock2 = mode == 1103 || mode == 1105 || mode == 1106;
  if ((needsBlock1 && block1 == nullptr) || (needsBlock2 && block2 == nullptr)) return {};
  FileCommand command;
  switch (mode) {
    case 1100:
    case 1102:
    case 1104:
      return FileFrame(kFileInfo, FileAnswer::Query);
    case 1101:
      if (block1[0] == 0) return {};
      command = FileFrame(kSetName, FileAnswer::Status);
      PutField(command.frame, 1, block1, kShortField);
      return command;
    case 1103:
      if (block1[0] == 0) return {};
      command = FileFrame(kSetNames, FileAnswer::Status);
      PutField(command.frame, 1, block1, kShortField);
      PutField(command.frame, 1 + kShortField, block2, kShortField);
      return command;
    case 1105:
      command = FileFrame(kSetTexts, FileAnswer::Status);
      PutField(command.frame, 1, block1, kLongField);
      PutField(command.frame, 1 + kLongField, block2, kLongField);
      return command;
    case 1106:
      command = FileFrame(kSetTexts, FileAnswer::Status);
      PutField(command.frame, 1 + kLongField, block2, kLongField);
      return command;
    case 1107:
      return DeleteCommand(block1);
    case 1108:
      return FileFrame(kFlags, FileAnswer::Query);
    default:
      return {};
  }
}

HidManagerError FileAnswerStatus(FileAnswer kind, const uint8_t* answer, size_t length) {
  switch (kind) {
    case FileAnswer::Status:
      if (answer == nullptr || length < 3) return ERR_READ_REPORT;
      return (static_cast<uint16_t>(answer[1] | (answer[2] << 8)) & kStatusAccepted) != 0
                 ? ERR_NONE
                 : ERR_INVALID_PARAMETER;
    case FileAnswer::Delete:
      if (answer == nullptr || length < 2) return ERR_READ_REPORT;
      return answer[1] != 0 ? ERR_NONE : kDeleteRefused;
    case FileAnswer::Query:
      return ERR_NONE;
  }
  return ERR_NONE;
}

bool DecodeFileAnswer(uint32_t mode, const uint8_t* answer, size_t length, uint8_t* block1,
                      uint8_t* block2) {
  if (mode == 1108) {
    if (answer == nullptr || length < 2 || block1 == nullptr) return false;
    block1[0] = answer[1] & 1;
    return true;
  }
  for (const QueryField& field : kQueryFields) {
    if (field.mode != mode) continue;
    if (answer == nullptr || length < field.at + field.length || block1 == nullptr) return false;
    std::memcpy(block1, answer + field.at, field.length);
    block1[field.length] = 0;
    if (block2 != nullptr) block2[0] = 0;
    return true;
  }
  return true;
}

}  // namespace krt3
