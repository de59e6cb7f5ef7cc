#include "CitrixClient/Buffer.h"

#include <cstring>

Buffer::Buffer(const uint8_t* data, uint32_t size)
    : m_data(std::make_unique<uint8_t[]>(size)), m_size(size) {
  if (size > 0) std::memcpy(m_data.get(), data, size);
}
