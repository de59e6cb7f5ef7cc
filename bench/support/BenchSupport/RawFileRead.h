// The baseline of the header benchmarks: open a file and read up to its first 4 KiB, the least
// any dictation-header reader has to do.
#pragma once

#include <string>

namespace bench {

// 1 when the file opened and gave at least one byte, else 0.
int OpenAndReadFirstBlock(const std::wstring& path);

}  // namespace bench
