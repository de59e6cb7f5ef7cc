// The second generation's configuration record: the device has only a 16-bit flags word and
// the trackball sensitivity, whose bits fill the record's flag fields as the flags byte of the
// command protocol does (ApplyFlagsByte). The third generation's flags-word set writes the
// same fields into its full record.
//
// OS-free.
#pragma once

#include <cstdint>

#include "kvxusblb/DeviceRecords.h"

namespace kvxusb {

// A cleared record with the sensitivity at offset 0 and the word's flag fields.
KVXUSB_DeviceConfiguration RecordFromFlagsWord(uint32_t flags, uint32_t sensitivity);
// The word a record's flag fields give (non-zero field: its bit set).
uint16_t FlagsWordOf(const KVXUSB_DeviceConfiguration& record);
// Replaces the seven flag fields of a record from a flags word.
void ApplyFlagsWord(uint32_t flags, KVXUSB_DeviceConfiguration& record);

}  // namespace kvxusb
