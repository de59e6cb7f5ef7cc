#include "device/firmware/FirmwareImage.h"

#include <cstring>

namespace kvxusb {

bool FirmwareImage::HasTag(size_t offset, const char* text) const {
  const size_t length = std::strlen(text);
  return Holds(offset, length) && std::memcmp(m_data + offset, text, length) == 0;
}

uint8_t FirmwareImage::Byte(size_t offset) const {
  if (!Holds(offset, 1)) {
    m_allInside = false;
    return 0;
  }
  return m_data[offset];
}

uint16_t FirmwareImage::WordBE(size_t offset) const {
  if (!Holds(offset, 2)) {
    m_allInside = false;
    return 0;
  }
  return static_cast<uint16_t>((m_data[offset] << 8) | m_data[offset + 1]);
}

uint16_t FirmwareImage::WordLE(size_t offset) const {
  if (!Holds(offset, 2)) {
    m_allInside = false;
    return 0;
  }
  return static_cast<uint16_t>((m_data[offset + 1] << 8) | m_data[offset]);
}

}  // namespace kvxusb
