// One outgoing chunk: an owned copy of bytes of a message on their way to the channel.
#pragma once

#include <cstdint>
#include <memory>

class Buffer {
 public:
  // Copies `size` bytes from `data`.
  Buffer(const uint8_t* data, uint32_t size);

  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const uint8_t* Data() const { return m_data.get(); }
  uint32_t Size() const { return m_size; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  uint32_t m_size;
};
