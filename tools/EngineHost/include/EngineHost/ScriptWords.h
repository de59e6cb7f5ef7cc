// The words and numbers of a script command's line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginehost {

// The line split at blanks and tabs.
std::vector<std::string> Words(const std::string& text);

// The text without leading and trailing blanks, tabs and line ends.
std::string Trimmed(const std::string& text);

// A "key=value" word; the value is empty when there is no '='.
struct Option {
  std::string key;
  std::string value;
};
Option SplitOption(const std::string& word);

// A number, decimal or 0x-prefixed hexadecimal, up to `max`; no sign.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value);
bool ParseNumber16(const std::string& text, uint16_t& value);

}  // namespace enginehost
