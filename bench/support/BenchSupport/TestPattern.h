// The bytes the copy benchmarks move: a fixed pseudo-random pattern, so neither the file system
// nor the hash meets runs of equal bytes, and every run moves the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

std::vector<uint8_t> PatternBytes(size_t size);

}  // namespace bench
