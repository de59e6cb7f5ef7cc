// The file commands of the recorders with a command collection (SetCommandModeEx modes
// 1100..1108): the frame each mode sends built from the caller's two blocks, and what each
// answer gives back into them.
//
// The blocks come from the remote side: the first is 64 bytes, the second 20, and neither needs
// to hold a NUL. Fields are read only within their block and texts written back are always
// terminated within it.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "families/recorders/Krt3Protocol.h"
#include "kvxusblb/HidManagerBase.h"

namespace krt3 {

constexpr uint32_t kFirstFileMode = 1100;
constexpr uint32_t kLastFileMode = 1108;
constexpr size_t kBlock1Size = KVXUSB_COMMAND_BLOCK1_SIZE;
constexpr size_t kBlock2Size = KVXUSB_COMMAND_BLOCK2_SIZE;
// The longest name a delete command carries.
constexpr size_t kDeleteNameChars = 61;

// The status of a delete the recorder refused.
constexpr HidManagerError kDeleteRefused = 20;

// How a file command's answer is judged.
enum class FileAnswer {
  Query,   // its bytes go back into the blocks
  Status,  // answer bytes 1-2 (little-endian) must have their top bit set
  Delete,  // answer byte 1 non-zero: deleted
};

struct FileCommand {
  Frame frame = {};
  FileAnswer answer = FileAnswer::Query;
};

// The frame of a file mode; none when the mode is outside 1100..1108 or the blocks can't carry
// it (a missing block, an empty 4-character name, a delete name over 61 characters).
std::optional<FileCommand> EncodeFileCommand(uint32_t mode, const uint8_t* block1,
                                             const uint8_t* block2);

// The status of an answer that echoes the command (byte 0 already checked): 0 or 22 for a status
// answer, 0 or 20 for a delete answer, 0 for a query.
HidManagerError FileAnswerStatus(FileAnswer kind, const uint8_t* answer, size_t length);

// Writes a query answer's fields back into the blocks (modes 1100, 1102, 1104, 1108); the other
// modes leave them alone. False for an answer too short for its field.
bool DecodeFileAnswer(uint32_t mode, const uint8_t* answer, size_t length, uint8_t* block1,
                      uint8_t* block2);

}  // namespace krt3
