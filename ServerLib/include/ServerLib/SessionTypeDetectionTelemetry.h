// The key/value pairs a session-type detection leaves behind: a fixed record of 20 entries of
// 284 bytes (a key of 41 and a value of 101 UTF-16 characters, each zero-terminated when it was
// written by this library), laid out byte for byte as it lies in the wrapper's shared block.
//
// Other processes write the same record, so reads never trust a terminator: a key is read up to
// its first NUL or its 41st character, a value up to its first NUL or its 101st.
//
// OS-free, trivially copyable; no lock of its own (the block's mutex guards the shared one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SessionTypeDetectionTelemetry {
 public:
  static constexpr size_t kEntryCount = 20;
  static constexpr size_t kKeyCharacters = 41;    // 40 and the terminator
  static constexpr size_t kValueCharacters = 101; // 100 and the terminator

  // UTF-16LE characters as bytes: the record has no alignment of its own, so it sits at any
  // offset of a packed block.
  struct Entry {
    uint8_t key[kKeyCharacters * 2];
    uint8_t value[kValueCharacters * 2];
  };

  using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

  // Writes into the first free entry the first 40 characters of the key and the first 100 of the
  // value; with no free entry logs "Insufficient space to add telemetry" and writes nothing.
  void Add(std::wstring_view key, std::wstring_view value);
  // Zeroes every entry.
  void Clear();

  // An entry whose first key character is 0 is free.
  bool IsFree(size_t index) const {
    return m_entries[index].key[0] == 0 && m_entries[index].key[1] == 0;
  }
  std::wstring Key(size_t index) const;
  std::wstring Value(size_t index) const;
  // The used entries in entry order.
  Pairs UsedEntries() const;

 private:
  Entry m_entries[kEntryCount];
};

static_assert(sizeof(SessionTypeDetectionTelemetry::Entry) == 284, "shared layout");
static_assert(sizeof(SessionTypeDetectionTelemetry) == 5680, "shared layout");
static_assert(alignof(SessionTypeDetectionTelemetry) == 1, "shared layout");
