// The text form of a simulated microphone's description.
#include "SimBus/SimMicrophoneSpec.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace simbus {

namespace {

// A number up to `limit`, decimal or 0x-prefixed hexadecimal (`base` 0), or decimal only.
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value,
                 int base = 0) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long parsed = std::strtoul(text.c_str(), &end, base);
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

// Splits at every `separator`; empty parts are kept.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool ParseFirmware(const std::string& text, SimMicrophoneSpec& spec) {
  const std::vector<std::string> parts = Split(text, '.');
  return parts.size() == 2 && ParseInto(parts[0], spec.fwMajor, 10) &&
         ParseInto(parts[1], spec.fwMinor, 10);
}

bool ParseStatus(const std::string& text, SimMicrophoneSpec& spec) {
  const std::vector<std::string> parts = Split(text, ',');
  if (parts.size() != spec.status.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!ParseInto(parts[i], spec.status[i])) return false;
  }
  return true;
}

bool ParseSerial(const std::string& text, SimMicrophoneSpec& spec) {
  if (text.empty() || text.size() > 8) return false;
  for (char c : text) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  spec.serial = text;
  return true;
}

bool ParseReportLength(const std::string& text, SimMicrophoneSpec& spec) {
  uint16_t length = 0;
  if (!ParseInto(text, length) || (length != 10 && length != 65)) return false;
  spec.reportLength = length;
  return true;
}

using OptionParser = std::function<bool(const std::string& value, SimMicrophoneSpec& spec)>;

struct Option {
  const char* key;
  OptionParser parse;
};

const Option kOptions[] = {
    {"as", [](const std::string& v, SimMicrophoneSpec&) { return v == "ci"; }},
    {"vendor", [](const std::string& v, SimMicrophoneSpec& s) { return ParseInto(v, s.vendor); }},
    {"version", [](const std::string& v, SimMicrophoneSpec& s) { return ParseInto(v, s.version); }},
    {"serial", ParseSerial},
    {"model", [](const std::string& v, SimMicrophoneSpec& s) { return ParseInto(v, s.model); }},
    {"fw", ParseFirmware},
    {"flags", [](const std::string& v, SimMicrophoneSpec& s) { return ParseInto(v, s.flags); }},
    {"status", ParseStatus},
    {"reports", ParseReportLength},
};

bool ParseOption(const std::string& word, SimMicrophoneSpec& spec) {
  const size_t equals = word.find('=');
  if (equals == std::string::npos) return false;
  const std::string key = word.substr(0, equals);
  for (const Option& option : kOptions) {
    if (key == option.key) return option.parse(word.substr(equals + 1), spec);
  }
  return false;
}

}  // namespace

bool ParseMicrophoneSpec(const std::vector<std::string>& words, SimMicrophoneSpec& spec,
                         std::string& error) {
  spec = SimMicrophoneSpec{};
  if (words.empty()) {
    error = "expects PRODUCT as=ci [vendor=V] [version=V] [serial=TEXT] [model=N] [fw=M.m] "
            "[flags=F] [status=a,b,c,d] [reports=65]";
    return false;
  }
  if (!ParseInto(words[0], spec.product)) {
    error = "bad product id: " + words[0];
    return false;
  }
  spec.model = spec.product;
  for (size_t i = 1; i < words.size(); ++i) {
    if (!ParseOption(words[i], spec)) {
      error = "bad option: " + words[i];
      return false;
    }
  }
  return true;
}

bool ParseMicrophoneSpecText(const std::string& text, SimMicrophoneSpec& spec, std::string& error) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return ParseMicrophoneSpec(words, spec, error);
}

}  // namespace simbus
