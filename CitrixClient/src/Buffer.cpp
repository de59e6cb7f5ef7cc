#include "CitrixClient/Buffer.h"

#include <cstring>

Buffer::Buffer(const uint8_t* data, uint32_t size) { Assign(data, size); }

// The bytes are copied over at once, so new storage is not cleared first.
void Buffer::Assign(const uint8_t* data, uint32_t size) {
  if (size > m_capacity || !m_data) {
    m_data.reset(new uint8_t[size > 0 ? size : 1]);
    m_capacity = size;
  }
  m_size = size;
  if (size > 0) std::memcpy(m_data.get(), data, size);
}
