// Writes answer streams of a nine-byte command microphone into the folder given as the only
// argument, one file per seed: each answer is its length byte, then its bytes. They reach the
// exchange's success paths (an echo after unsolicited reports, the code-page answer, a whole
// firmware history) from the start.
#include <cstdint>
#include <vector>

#include "SeedCorpus.h"

namespace {

using Stream = std::vector<uint8_t>;

void Add(Stream& stream, std::vector<uint8_t> answer) {
  stream.push_back(static_cast<uint8_t>(answer.size()));
  stream.insert(stream.end(), answer.begin(), answer.end());
}

std::vector<Stream> Seeds() {
  std::vector<Stream> seeds;
  Stream query;
  Add(query, {0x85, 0, 4, 0, 0, 0, 0, 0, 0});
  Add(query, {0x80, 0, 1, 0, 0, 0, 0, 0, 0});
  Add(query, {0x83, 1, 0, 0, 2, 3, 4, 2, 0x81});
  Add(query, {0x84, 0, 0, 0, 0, 0, 5, 6, 7});
  seeds.push_back(query);
  Stream history;
  Add(history, {0x92, 0, 0, 0, 0, 0, 0, 0, 3});
  for (uint8_t i = 0; i < 8; ++i) Add(history, {0x92, i, 1, 2, 3, 4, 5, 6, i});
  seeds.push_back(history);
  Stream acknowledged;
  Add(acknowledged, {0x9D, 0, 0, 0, 0, 0, 0, 0, 0});
  Add(acknowledged, {0x09, 0, 0, 0, 0, 0, 0, 0, 1});
  seeds.push_back(acknowledged);
  Stream busy;
  Add(busy, {19, 0, 0, 0, 0, 0, 0, 0, 0});
  seeds.push_back(busy);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) { return kvxfuzz::WriteSeedCorpus(argc, argv, Seeds()); }
