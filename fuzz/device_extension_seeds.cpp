// Writes seed inputs of the extension fuzzer into the folder given as the only argument: a
// whole extended device record, combined results with and without entries, and manager
// scripts that succeed throughout or fail part way.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SeedCorpus.h"

namespace {

using Input = std::vector<uint8_t>;

void PutU32(Input& input, size_t offset, uint32_t value) {
  std::memcpy(&input[offset], &value, sizeof(value));
}

std::vector<Input> Seeds() {
  std::vector<Input> seeds;
  Input record(1 + 900, 0);
  record[0] = 0;
  PutU32(record, 1, 884);
  PutU32(record, 5, 840);
  PutU32(record, 9, 16);
  std::memcpy(&record[1 + 14], "K0001", 5);
  PutU32(record, 1 + 896, ~840u ^ 16u);
  seeds.push_back(record);

  for (uint32_t count : {0u, 2u}) {
    Input combined(1 + 12 + 20 * count, 0x11);
    combined[0] = 1;
    PutU32(combined, 1, 0);
    PutU32(combined, 5, 1);
    PutU32(combined, 9, count);
    seeds.push_back(combined);
  }

  seeds.push_back(Input{2});                    // every call succeeds with zero answers
  seeds.push_back(Input(1 + 400, 0x20));        // succeeds, answers filled
  Input failing(1 + 200, 0x20);
  failing[0] = 2;
  failing[150] = 0xF2;                          // a status part way through the transfers
  seeds.push_back(failing);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) { return kvxfuzz::WriteSeedCorpus(argc, argv, Seeds()); }
