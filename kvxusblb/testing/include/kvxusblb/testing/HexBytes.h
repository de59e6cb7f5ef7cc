// Bytes written as hex text in tests: "0100 2a" is {0x01, 0x00, 0x2a}. Blanks and tabs are
// ignored, as the engine host's script reader ignores them; any other character that is not a
// hex digit, or an odd number of digits, fails the calling test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvxtest {

inline std::vector<uint8_t> Hex(const std::string& text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    const int value = digit(c);
    if (value < 0) {
      ADD_FAILURE() << "not a hex digit: '" << c << "' in " << text;
      return bytes;
    }
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + value));
      high = -1;
    }
  }
  if (high >= 0) ADD_FAILURE() << "an odd number of hex digits in " << text;
  return bytes;
}

}  // namespace kvxtest
