// The main of a seed program: writes each seed input as a file "seed-N" into the corpus folder
// named on the command line, which the fuzz runner then starts from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvxfuzz {

inline int WriteSeedCorpus(int argc, char** argv, const std::vector<std::vector<uint8_t>>& seeds) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  int count = 0;
  for (const auto& input : seeds) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(count++);
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(input.data(), 1, input.size(), file) == input.size();
    if (file != nullptr && std::fclose(file) != 0) return 1;
    if (!written) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace kvxfuzz
