// Byte-level access to wire records. Everything on the channel is little-endian and packed,
// and so is every target this code is built for; values are moved with memcpy so that no
// unaligned access or aliasing is involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace RemoteProtocol {

// Reads a T from the first sizeof(T) bytes at data; the caller has checked the size.
template <typename T>
T ReadWire(const uint8_t* data) {
  static_assert(std::is_trivially_copyable<T>::value, "wire values are plain data");
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

template <typename T>
void WriteWire(uint8_t* data, const T& value) {
  static_assert(std::is_trivially_copyable<T>::value, "wire values are plain data");
  std::memcpy(data, &value, sizeof(T));
}

template <typename T>
void AppendWire(std::vector<uint8_t>& buffer, const T& value) {
  static_assert(std::is_trivially_copyable<T>::value, "wire values are plain data");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  buffer.insert(buffer.end(), bytes, bytes + sizeof(T));
}

inline void AppendBytes(std::vector<uint8_t>& buffer, const void* data, size_t size) {
  if (size == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  buffer.insert(buffer.end(), bytes, bytes + size);
}

// Copies a text into a fixed field of `fieldSize` characters: at most fieldSize - 1 characters,
// always terminated, the rest of the field zero. A null text leaves the field zero.
template <typename Char>
void CopyTextToField(Char* field, size_t fieldSize, const Char* text) {
  if (fieldSize == 0) return;
  std::memset(field, 0, fieldSize * sizeof(Char));
  if (text == nullptr) return;
  for (size_t i = 0; i + 1 < fieldSize && text[i] != Char(0); ++i) field[i] = text[i];
}

// A fixed text field taken from the peer may lack its NUL; this puts one in the last place so
// that every later reader stops inside the field.
template <typename Char, size_t N>
void TerminateTextField(Char (&field)[N]) {
  static_assert(N > 0, "a text field holds at least the NUL");
  field[N - 1] = Char(0);
}

}  // namespace RemoteProtocol
