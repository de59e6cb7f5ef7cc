// Bounded reads of a firmware image in memory. Every read says whether it lay inside the image;
// a read outside gives 0 and marks the reader failed, so a rule can read all its fields first
// and then ask once whether they were all there.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvxusb {

class FirmwareImage {
 public:
  FirmwareImage(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

  size_t Size() const { return m_size; }
  const uint8_t* Data() const { return m_data; }
  // Whether bytes [offset, offset + length) all lie inside the image.
  bool Holds(size_t offset, size_t length) const {
    return offset <= m_size && length <= m_size - offset;
  }
  // Whether the image holds `text` (without its NUL) at `offset`.
  bool HasTag(size_t offset, const char* text) const;

  uint8_t Byte(size_t offset) const;
  // (byte k << 8) | byte k + 1.
  uint16_t WordBE(size_t offset) const;
  // (byte k + 1 << 8) | byte k.
  uint16_t WordLE(size_t offset) const;

  // False once any read lay outside the image.
  bool AllReadsInside() const { return m_allInside; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  mutable bool m_allInside = true;
};

}  // namespace kvxusb
