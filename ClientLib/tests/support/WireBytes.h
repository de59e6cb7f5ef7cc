// Builds and reads the bytes of channel messages in tests: little-endian values appended one
// after the other, requests, containers and whole packets with their client id.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace clienttest {

using Bytes = std::vector<uint8_t>;

class ByteWriter {
 public:
  ByteWriter& U8(uint8_t v) { return Raw(&v, 1); }
  ByteWriter& U16(uint16_t v) { return Raw(&v, 2); }
  ByteWriter& U32(uint32_t v) { return Raw(&v, 4); }
  ByteWriter& U64(uint64_t v) { return Raw(&v, 8); }
  ByteWriter& Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_Bytes.insert(m_Bytes.end(), p, p + size);
    return *this;
  }
  ByteWriter& Append(const Bytes& bytes) { return Raw(bytes.data(), bytes.size()); }
  ByteWriter& Zeros(size_t count) {
    m_Bytes.insert(m_Bytes.end(), count, 0);
    return *this;
  }
  template <typename T>
  ByteWriter& Record(const T& record) {
    return Raw(&record, sizeof(T));
  }
  Bytes Take() const { return m_Bytes; }
  operator Bytes() const { return m_Bytes; }

 private:
  Bytes m_Bytes;
};

// {u16 methodId, u32 selector, arguments}
inline Bytes Request(uint16_t methodId, uint32_t selector, const Bytes& arguments = {}) {
  return ByteWriter().U16(methodId).U32(selector).Append(arguments);
}

// {u16 400, u32 inner size, inner}
inline Bytes Container(const Bytes& inner) {
  return ByteWriter().U16(400).U32(static_cast<uint32_t>(inner.size())).Append(inner);
}

// {u32 clientId, payload}
inline Bytes Packet(uint32_t clientId, const Bytes& payload) {
  return ByteWriter().U32(clientId).Append(payload);
}

// {u16 id, u32 result}
inline Bytes ResponseHead(uint16_t methodId, uint32_t result) {
  return ByteWriter().U16(methodId).U32(result);
}

template <typename T>
T ReadAt(const Bytes& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The NUL-terminated text in a field of `size` bytes at `offset`.
inline std::string TextAt(const Bytes& bytes, size_t offset, size_t size) {
  std::string text;
  for (size_t i = offset; i < offset + size && i < bytes.size() && bytes[i] != 0; ++i) {
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

inline Bytes Slice(const Bytes& bytes, size_t offset, size_t size) {
  if (offset >= bytes.size()) return {};
  size_t end = offset + size < bytes.size() ? offset + size : bytes.size();
  return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(end));
}

}  // namespace clienttest
