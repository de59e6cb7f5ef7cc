// Reads plain values one after the other from a received buffer, never beyond its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "CommonLib/Log.h"
#include "RemoteProtocol/WireBytes.h"

namespace RemoteProtocol {

class BufferReader {
 public:
  BufferReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  // Reads the next T; false (and nothing consumed) when fewer than sizeof(T) bytes remain.
  template <typename T>
  bool Get(T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "wire values are plain data");
    KVX_LOG_PARAM("parameterSize", "%u", static_cast<unsigned>(sizeof(T)));
    if (Remaining() < sizeof(T)) return false;
    value = ReadWire<T>(data_ + position_);
    position_ += sizeof(T);
    return true;
  }

  // Reads the next T without consuming it.
  template <typename T>
  bool Peek(T& value) const {
    if (Remaining() < sizeof(T)) return false;
    value = ReadWire<T>(data_ + position_);
    return true;
  }

  bool Skip(size_t count) {
    if (Remaining() < count) return false;
    position_ += count;
    return true;
  }

  size_t Remaining() const { return size_ - position_; }
  size_t Position() const { return position_; }
  const uint8_t* Current() const { return data_ + position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace RemoteProtocol
