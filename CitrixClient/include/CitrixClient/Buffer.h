// The bytes of one outgoing message, owned, on their way to the channel. The chunks the channel
// writes are pieces of it, so a message is copied once however many chunks it takes.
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
  uint32_t Capacity() const { return m_capacity; }

  // Copies `size` bytes from `data` in place of the bytes held, reusing the storage when it is
  // large enough.
  void Assign(const uint8_t* data, uint32_t size);

 private:
  std::unique_ptr<uint8_t[]> m_data;
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;
};
