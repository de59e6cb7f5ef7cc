#include "EngineHost/ScriptWords.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace enginehost {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

Option SplitOption(const std::string& word) {
  size_t equals = word.find('=');
  if (equals == std::string::npos) return Option{word, std::string()};
  return Option{word.substr(0, equals), word.substr(equals + 1)};
}

bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > max) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseNumber16(const std::string& text, uint16_t& value) {
  uint32_t parsed = 0;
  if (!ParseNumber(text, 0xFFFF, parsed)) return false;
  value = static_cast<uint16_t>(parsed);
  return true;
}

}  // namespace enginehost
