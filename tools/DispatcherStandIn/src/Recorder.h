// The stand-in's record of what it got and did, one line per event ("client 1", "request 1
// 0500...", "far 01000000..."), appended to a file that tests read while the stand-in runs.
// Without a path nothing is recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CommonLib/CriticalSection.h"

class Recorder {
 public:
  explicit Recorder(std::wstring path) : m_path(std::move(path)) {}

  void Line(const std::string& text);
  // The line "what hex-bytes"; long messages are cut after kMaxRecordedBytes bytes and their
  // length follows.
  void Bytes(const std::string& what, const uint8_t* data, size_t size);

  // Enough for a whole firmware chunk request (1511 bytes), so its size and mark show.
  static constexpr size_t kMaxRecordedBytes = 2048;
  static std::string Hex(const uint8_t* data, size_t size);

 private:
  std::wstring m_path;
  CriticalSection m_lock;
};
