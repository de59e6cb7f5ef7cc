// Per-user storage of a report-level device's button assignment and record-sequence switch.
//
// The device base class opens the device's per-type key ("default" under the device type's
// name) and hands it to the family, which keeps
//   - one REG_DWORD per button of its range in the subkey "ButtonAssignment", named by the
//     button number in decimal ("1", "2", ...) and holding the primary table's entry, and
//   - for the families with a record sequence, the REG_DWORD "SequenceEnabled" in the key
//     itself.
// Only the primary table is kept; the alternate table and the pedal numbers always have their
// defaults.
//
// Values that are not a 4-byte REG_DWORD are ignored on reading (the entry keeps its current
// value), so a damaged or hand-edited key can never change a table entry into garbage.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

class SequenceButtonMapper;

class ButtonAssignmentRegistry {
 public:
  static constexpr size_t kTableSize = 20;
  using ButtonTable = std::array<uint32_t, kTableSize>;

  static constexpr const char* kButtonAssignmentKey = "ButtonAssignment";
  static constexpr const char* kSequenceEnabledValue = "SequenceEnabled";

  // Writes the entries first..last of the table (entries past the table are skipped); errors
  // of single values are ignored. False (logged) when the subkey can't be created.
  static bool SaveButtons(HKEY deviceKey, uint32_t first, uint32_t last, const ButtonTable& table);
  // Reads the entries first..last into the table; a missing or malformed value keeps the
  // entry. False (logged) when the subkey can't be opened.
  static bool LoadButtons(HKEY deviceKey, uint32_t first, uint32_t last, ButtonTable& table);

  // "SequenceEnabled" in the device key. False (logged) on failure.
  static bool SaveSequenceEnabled(HKEY deviceKey, uint32_t value);
  // False (logged) when the value is missing or malformed; `value` is then left alone.
  static bool LoadSequenceEnabled(HKEY deviceKey, uint32_t& value);

  // The same for the record-sequence switch of a family's button mapper.
  static bool SaveSequenceSwitch(HKEY deviceKey, const SequenceButtonMapper& mapper);
  static bool LoadSequenceSwitch(HKEY deviceKey, SequenceButtonMapper& mapper);
};
