// Writes the generated dictation files of one kind (KVX_FUZZ_KIND) into the folder given as the
// only argument, one file per seed.
#include <cstdio>
#include <string>

#include "FileInfoLib/testing/DictationFileBuilder.h"

#ifndef KVX_FUZZ_KIND
#error "Define KVX_FUZZ_KIND, a DictationFileBuilder::Kind"
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  using FileInfoTesting::DictationFileBuilder;
  int count = 0;
  for (const auto& bytes : DictationFileBuilder::Variants(DictationFileBuilder::Kind::KVX_FUZZ_KIND)) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(count++);
    if (!DictationFileBuilder::WriteFile(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
