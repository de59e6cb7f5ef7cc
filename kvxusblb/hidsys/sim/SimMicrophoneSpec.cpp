// The text form of a simulated microphone's description.
#include "SimBus/SimMicrophoneSpec.h"

#include "SimSpecText.h"

namespace simbus {

namespace {

using spectext::ParseInto;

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
  return spectext::ParseVersion(text, spec.fwMajor, spec.fwMinor);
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
  return spectext::ParseSerialText(text, spec.serial);
}

bool ParseReportLength(const std::string& text, SimMicrophoneSpec& spec) {
  uint16_t length = 0;
  if (!ParseInto(text, length) || (length != 10 && length != 65)) return false;
  spec.reportLength = length;
  return true;
}

const spectext::Option<SimMicrophoneSpec> kOptions[] = {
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

}  // namespace

bool ParseMicrophoneSpec(const std::vector<std::string>& words, SimMicrophoneSpec& spec,
                         std::string& error) {
  return spectext::ParseSpecWords(
      words, kOptions,
      "expects PRODUCT as=ci [vendor=V] [version=V] [serial=TEXT] [model=N] [fw=M.m] "
      "[flags=F] [status=a,b,c,d] [reports=65]",
      spec, error);
}

bool ParseMicrophoneSpecText(const std::string& text, SimMicrophoneSpec& spec, std::string& error) {
  return ParseMicrophoneSpec(spectext::WordsOf(text), spec, error);
}

}  // namespace simbus
