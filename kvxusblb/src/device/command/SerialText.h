// The serial number of a command-protocol device: exactly 8 characters, zero-padded, and a NUL.
// Built from a caller's text without reading past its end, and from the serial answer's bytes
// 1 to 8 as they come.
//
// OS-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/command/CommandAnswer.h"

namespace kvxusb {

inline constexpr size_t kSerialCharacters = 8;
using SerialText = std::array<char, kSerialCharacters + 1>;

// The first 8 characters of `text` (fewer when it ends sooner; a null text is empty).
SerialText SerialFromText(const char* text);
// Bytes 1 to 8 of the serial answer.
SerialText SerialFromAnswer(const CommandAnswer& answer);

}  // namespace kvxusb
