#include "BenchSupport/RequestPacket.h"

namespace bench {

void PutU16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU64(std::vector<uint8_t>& bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> RequestPacket(uint32_t client, uint16_t methodId, const void* arguments,
                                   size_t size) {
  std::vector<uint8_t> packet;
  packet.reserve(10 + size);
  PutU32(packet, client);
  PutU16(packet, methodId);
  PutU32(packet, 0);
  const auto* p = static_cast<const uint8_t*>(arguments);
  if (size > 0) packet.insert(packet.end(), p, p + size);
  return packet;
}

}  // namespace bench
