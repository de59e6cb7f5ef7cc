// The records the log-writer helper writes, known to the tests that read them back: record
// `seq` of writer `id` has the text "writer=<id> seq=<seq> <padding>", of a length that varies
// with seq; every seventh padding holds a line break of its own.
#pragma once

#include <cstdint>
#include <string>

namespace logwritertest {

inline std::string Padding(uint32_t seq) {
  std::string padding(8 + (seq * 37) % 300, 'x');
  if (seq % 7 == 0) padding.replace(4, 2, "\r\n");
  return padding;
}

inline std::string RecordText(uint32_t id, uint32_t seq) {
  return "writer=" + std::to_string(id) + " seq=" + std::to_string(seq) + " " + Padding(seq);
}

}  // namespace logwritertest
