// The text form shared by the simulated devices' descriptions: "PRODUCT key=value ...", numbers
// decimal or 0x-prefixed, each key one entry of the device's option table.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace simbus::spectext {

// A number up to `limit`, decimal or 0x-prefixed hexadecimal (`base` 0), or decimal only.
inline bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value,
                        int base = 0) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || parsed > limit) return false;
  value = parsed;
  return true;
}

template <typename T>
bool ParseInto(const std::string& text, T& field, int base = 0) {
  unsigned long value = 0;
  if (!ParseNumber(text, static_cast<T>(~T{0}), value, base)) return false;
  field = static_cast<T>(value);
  return true;
}

// "M.m", both decimal.
template <typename Major, typename Minor>
bool ParseVersion(const std::string& text, Major& major, Minor& minor) {
  const size_t dot = text.find('.');
  return dot != std::string::npos && ParseInto(text.substr(0, dot), major, 10) &&
         ParseInto(text.substr(dot + 1), minor, 10);
}

// 1 to 8 printable characters without spaces.
inline bool ParseSerialText(const std::string& text, std::string& serial) {
  if (text.empty() || text.size() > 8) return false;
  for (char c : text) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  serial = text;
  return true;
}

inline std::vector<std::string> WordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

template <typename Spec>
struct Option {
  const char* key;
  std::function<bool(const std::string& value, Spec& spec)> parse;
};

template <typename Spec, size_t N>
bool ParseOption(const std::string& word, const Option<Spec> (&options)[N], Spec& spec) {
  const size_t equals = word.find('=');
  if (equals == std::string::npos) return false;
  const std::string key = word.substr(0, equals);
  for (const Option<Spec>& option : options) {
    if (key == option.key) return option.parse(word.substr(equals + 1), spec);
  }
  return false;
}

// The product first (the model defaults to it), then the options; `usage` is the error for no
// words at all.
template <typename Spec, size_t N>
bool ParseSpecWords(const std::vector<std::string>& words, const Option<Spec> (&options)[N],
                    const char* usage, Spec& spec, std::string& error) {
  spec = Spec{};
  if (words.empty()) {
    error = usage;
    return false;
  }
  if (!ParseInto(words[0], spec.product)) {
    error = "bad product id: " + words[0];
    return false;
  }
  spec.model = spec.product;
  for (size_t i = 1; i < words.size(); ++i) {
    if (!ParseOption(words[i], options, spec)) {
      error = "bad option: " + words[i];
      return false;
    }
  }
  return true;
}

}  // namespace simbus::spectext
