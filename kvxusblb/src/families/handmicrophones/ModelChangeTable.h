// The model numbers a premium third-generation microphone can be switched to, and the commands
// that switch it: the model number word e, then the 0x8B answer sent back with b, c and d in
// bytes 2-3, 4-5 and 6-7, and on headset models the 0x96 answer sent back with a in bytes 7-8.
//
// OS-free.
#pragma once

#include <cstdint>

#include "device/command/CommandAnswer.h"
#include "device/command/CommandPayload.h"

namespace kvxusb {

struct ModelChangeRow {
  uint16_t model;  // n: the model number asked for
  uint16_t a, b, c, d, e;  // 0: none
};

// The row of a model number, or null when the device cannot be switched to it.
const ModelChangeRow* FindModelChangeRow(uint32_t model);

// The three commands of a switch, in the order they are sent.
CommandPayload ModelNumberCommand(const ModelChangeRow& row);                     // 0x07
CommandPayload ModelInfoCommand(const ModelChangeRow& row, const CommandAnswer& modelInfo);   // 0x0B
CommandPayload Configuration96Command(const ModelChangeRow& row, const CommandAnswer& config96);  // 0x16

}  // namespace kvxusb
