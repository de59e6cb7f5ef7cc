// Test helpers over the records XKVXLOG.dll keeps in memory (see XKVXLOGTest.h for the format).
#pragma once

#include <string>
#include <vector>

#include "XKVXLOGTest.h"

namespace kvxtest {

inline std::string ReadLogRecords() {
  size_t size = XKVXLOG_ReadRecords(nullptr, 0);
  std::string text(size + 1, '\0');
  size_t got = XKVXLOG_ReadRecords(&text[0], text.size());
  text.resize(got < size ? got : size);
  return text;
}

inline void ClearLogRecords() { XKVXLOG_ClearRecords(); }

inline std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::string all = ReadLogRecords();
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Number of records of the level ("" for any) whose text part contains the given text.
inline int CountLogRecords(const std::string& level, const std::string& text) {
  int count = 0;
  for (const auto& line : LogLines()) {
    if (!level.empty() && line.compare(0, level.size() + 1, level + "|") != 0) continue;
    size_t textAt = line.find('|', line.find('|', line.find('|') + 1) + 1);
    if (textAt != std::string::npos && line.find(text, textAt + 1) != std::string::npos) ++count;
  }
  return count;
}

inline bool LogContains(const std::string& level, const std::string& text) {
  return CountLogRecords(level, text) > 0;
}

}  // namespace kvxtest
