// The input reports of the command-channel microphones: byte 0 the report id, byte 1 the kind
// (ReportKind), the kind's data up to byte 9. A report too short for what its kind reads is
// dropped with a log: nothing is decoded from it.
//
// OS-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/command/CommandCodes.h"

namespace kvxusb {

// Every kind reads up to byte 9.
inline constexpr size_t kMicrophoneReportBytes = 10;

// Byte 1, or nothing for a report without it.
std::optional<uint8_t> ReportKindOf(const uint8_t* report, size_t length);

// Button report: bit i of byte 9 is button 1 + i, bit i of byte 8 button 11 + i.
inline constexpr size_t kMicrophoneButtons = 20;
using ButtonStates = std::array<uint16_t, kMicrophoneButtons>;  // by button number, 1: held
struct ButtonBytes {
  uint8_t byte9 = 0;  // buttons 1..8
  uint8_t byte8 = 0;  // buttons 11..18
};
std::optional<ButtonBytes> ButtonBytesOf(const uint8_t* report, size_t length);
ButtonStates HeldButtons(const ButtonBytes& bytes);

// Gap status report: (byte 8 << 8) | byte 9. Motion report: byte 9.
std::optional<uint32_t> GapStatusOf(const uint8_t* report, size_t length);
std::optional<uint32_t> MotionOf(const uint8_t* report, size_t length);

// Whether a report holds every byte its kind reads; logs the drop when it does not.
bool HoldsKindData(const uint8_t* report, size_t length);

}  // namespace kvxusb
