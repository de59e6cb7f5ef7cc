// The moments each message passed the stand-in, in performance-counter ticks, when asked for
// them (--timing=PATH): a benchmark lines them up with its own to tell the time a round trip
// spends in the pipes from the time spent in the stand-in and beyond it. The counter is the
// machine's, so ticks of different processes compare. Kept in memory while the stand-in runs
// (a file write per message would be the largest cost it measures) and written when it stops:
//
//   frequency TICKS_PER_SECOND
//   request METHOD READ FORWARDED            a request read from a client, sent to the far end
//   answer METHOD FIRST JOINED WRITING DONE  an answer's first chunk read, its last chunk read,
//                                            the start and end of its write to the client
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/CriticalSection.h"

class TransitLog {
 public:
  // Without a path nothing is kept.
  explicit TransitLog(std::wstring path) : m_path(std::move(path)) {}

  // Enough for a few copies of 100 MiB in 200000-byte answers; later messages are not kept.
  static constexpr size_t kMaxEntries = 100000;

  static int64_t Now();
  bool Enabled() const { return !m_path.empty(); }

  void Request(uint16_t methodId, int64_t read, int64_t forwarded);
  void Answer(uint16_t methodId, int64_t firstChunk, int64_t joined, int64_t writing,
              int64_t written);
  // Replaces the file with what was kept.
  void Write();

 private:
  void Keep(std::string line);

  const std::wstring m_path;
  CriticalSection m_lock;
  std::vector<std::string> m_lines;
};
