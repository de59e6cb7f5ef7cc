#include "ServerLib/SessionTypeDetectionTelemetry.h"

#include <algorithm>
#include <cstring>

#include "CommonLib/Log.h"

namespace {

// Fields hold UTF-16LE characters; Bytes is twice the character count.
template <size_t Bytes>
void WriteField(uint8_t (&field)[Bytes], std::wstring_view text) {
  const size_t length = std::min(text.size(), Bytes / 2 - 1);
  std::memset(field, 0, Bytes);
  for (size_t i = 0; i < length; ++i) {
    const uint16_t character = static_cast<uint16_t>(text[i]);
    field[2 * i] = static_cast<uint8_t>(character & 0xFF);
    field[2 * i + 1] = static_cast<uint8_t>(character >> 8);
  }
}

// Stops at the first NUL or at the end of the field, whichever comes first.
template <size_t Bytes>
std::wstring ReadField(const uint8_t (&field)[Bytes]) {
  std::wstring text;
  for (size_t i = 0; i < Bytes / 2; ++i) {
    const uint16_t character = static_cast<uint16_t>(field[2 * i] | (field[2 * i + 1] << 8));
    if (character == 0) break;
    text.push_back(static_cast<wchar_t>(character));
  }
  return text;
}

}  // namespace

void SessionTypeDetectionTelemetry::Add(std::wstring_view key, std::wstring_view value) {
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (!IsFree(i)) continue;
    WriteField(m_entries[i].key, key);
    WriteField(m_entries[i].value, value);
    return;
  }
  KVX_LOG_ERROR("", "Insufficient space to add telemetry");
}

void SessionTypeDetectionTelemetry::Clear() { std::memset(m_entries, 0, sizeof(m_entries)); }

std::wstring SessionTypeDetectionTelemetry::Key(size_t index) const {
  return ReadField(m_entries[index].key);
}

std::wstring SessionTypeDetectionTelemetry::Value(size_t index) const {
  return ReadField(m_entries[index].value);
}

SessionTypeDetectionTelemetry::Pairs SessionTypeDetectionTelemetry::UsedEntries() const {
  Pairs pairs;
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (!IsFree(i)) pairs.emplace_back(Key(i), Value(i));
  }
  return pairs;
}
