// A request as the remote side sends it over the channel: client id, method id, a zero word,
// then the method's arguments, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

void PutU16(std::vector<uint8_t>& bytes, uint16_t value);
void PutU32(std::vector<uint8_t>& bytes, uint32_t value);
void PutU64(std::vector<uint8_t>& bytes, uint64_t value);

std::vector<uint8_t> RequestPacket(uint32_t client, uint16_t methodId, const void* arguments,
                                   size_t size);

}  // namespace bench
