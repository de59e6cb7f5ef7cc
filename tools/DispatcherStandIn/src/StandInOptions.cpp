#include "StandInOptions.h"

#include <cwctype>
#include <functional>

namespace {

struct ModeRow {
  const wchar_t* name;
  uint32_t value;
};

// The modes a dispatcher is started for: the remote modes and the older dispatcher's mode.
const ModeRow kModes[] = {
    {L"WTSCompatibility", 1}, {L"CitrixCompatibility", 2}, {L"VMwareCompatibility", 3},
    {L"WTS2", 4},             {L"Citrix2", 5},             {L"VMware2", 6},
    {L"WTS1", 7},             {L"Citrix1", 8},             {L"VMware1", 9},
    {L"RegistryCompatibility", 13}};

bool EqualsAsciiFolded(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

bool ParseNumber(const std::wstring& text, uint32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<uint32_t>(c - L'0');
  }
  return true;
}

bool ParseHex(const std::wstring& text, std::vector<uint8_t>& bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint32_t byte = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const wchar_t c = static_cast<wchar_t>(std::towlower(text[j]));
      const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
      if (digit < 0) return false;
      byte = byte * 16 + static_cast<uint32_t>(digit);
    }
    bytes.push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

// "ID:OFFSET:HEX".
bool ParsePatch(const std::wstring& text, StandInOptions::ResponsePatch& patch) {
  const size_t first = text.find(L':');
  const size_t second = first == std::wstring::npos ? first : text.find(L':', first + 1);
  if (second == std::wstring::npos) return false;
  uint32_t methodId = 0;
  if (!ParseNumber(text.substr(0, first), methodId) || methodId > 0xFFFF) return false;
  patch.methodId = static_cast<uint16_t>(methodId);
  return ParseNumber(text.substr(first + 1, second - first - 1), patch.offset) &&
         ParseHex(text.substr(second + 1), patch.bytes);
}

using Setter = std::function<bool(StandInOptions&, const std::wstring& value)>;

struct SwitchRow {
  const wchar_t* name;
  bool takesValue;
  Setter set;
};

Setter Flag(bool StandInOptions::*member) {
  return [member](StandInOptions& o, const std::wstring&) { return (o.*member = true); };
}

bool SetHandshake(StandInOptions& o, const std::wstring& value) {
  const struct {
    const wchar_t* name;
    HandshakeFault fault;
  } kinds[] = {{L"short", HandshakeFault::Short},
               {L"id", HandshakeFault::WrongId},
               {L"rejected", HandshakeFault::Rejected},
               {L"version", HandshakeFault::WrongVersion}};
  for (const auto& kind : kinds) {
    if (value == kind.name) {
      o.handshake = kind.fault;
      return true;
    }
  }
  return false;
}

const SwitchRow kSwitches[] = {
    {L"--handshake", true, SetHandshake},
    {L"--shutdown-set", false, Flag(&StandInOptions::shutdownAlreadySet)},
    {L"--no-shutdown-event", false, Flag(&StandInOptions::mutexWithoutShutdownEvent)},
    {L"--no-initialized", false, Flag(&StandInOptions::neverInitialized)},
    {L"--no-connected", false, Flag(&StandInOptions::connectedHeldClear)},
    {L"--delay-response", true,
     [](StandInOptions& o, const std::wstring& v) { return ParseNumber(v, o.responseDelayMs); }},
    {L"--drop-response", false, Flag(&StandInOptions::dropResponses)},
    {L"--replace-response", true,
     [](StandInOptions& o, const std::wstring& v) {
       std::vector<uint8_t> bytes;
       if (!ParseHex(v, bytes)) return false;
       o.replacementResponse = bytes;
       return true;
     }},
    {L"--inject", true,
     [](StandInOptions& o, const std::wstring& v) {
       std::vector<uint8_t> bytes;
       if (!ParseHex(v, bytes)) return false;
       o.injectedMessage = bytes;
       return true;
     }},
    {L"--older-client", false, Flag(&StandInOptions::olderClient)},
    {L"--first-generation", false, Flag(&StandInOptions::firstGeneration)},
    {L"--patch-response", true,
     [](StandInOptions& o, const std::wstring& v) {
       StandInOptions::ResponsePatch patch;
       if (!ParsePatch(v, patch)) return false;
       o.responsePatch = patch;
       return true;
     }},
    {L"--disconnect-after", true,
     [](StandInOptions& o, const std::wstring& v) {
       uint32_t methodId = 0;
       if (!ParseNumber(v, methodId) || methodId > 0xFFFF) return false;
       o.disconnectAfterMethod = static_cast<uint16_t>(methodId);
       return true;
     }},
    {L"--over-long", false, Flag(&StandInOptions::overLongMessage)},
    {L"--break-pipe", false, Flag(&StandInOptions::breakPipe)},
    {L"--record", true,
     [](StandInOptions& o, const std::wstring& v) { return !(o.recordPath = v).empty(); }},
    {L"--timing", true,
     [](StandInOptions& o, const std::wstring& v) { return !(o.timingPath = v).empty(); }},
    {L"--chunk-size", true,
     [](StandInOptions& o, const std::wstring& v) { return ParseNumber(v, o.chunkSize) && o.chunkSize > 0; }},
};

bool ApplySwitch(const std::wstring& argument, StandInOptions& options) {
  const size_t equals = argument.find(L'=');
  const std::wstring name = argument.substr(0, equals);
  const std::wstring value = equals == std::wstring::npos ? L"" : argument.substr(equals + 1);
  for (const SwitchRow& row : kSwitches) {
    if (name != row.name || row.takesValue != (equals != std::wstring::npos)) continue;
    return row.set(options, value);
  }
  return false;
}

}  // namespace

bool ParseStandInOptions(const std::vector<std::wstring>& arguments, StandInOptions& options,
                         std::wstring& error) {
  size_t first = 0;
  if (!arguments.empty() && arguments[0].rfind(L"--", 0) != 0) {
    const ModeRow* found = nullptr;
    for (const ModeRow& row : kModes) {
      if (EqualsAsciiFolded(arguments[0], row.name)) found = &row;
    }
    if (found == nullptr) {
      error = L"no dispatcher for the mode " + arguments[0];
      return false;
    }
    options.modeName = found->name;
    options.mode = found->value;
    first = 1;
  }
  options.channel = options.mode >= 4 && options.mode <= 6 ? RemoteChannelId::SecondChannel
                                                           : RemoteChannelId::FirstChannel;
  for (size_t i = first; i < arguments.size(); ++i) {
    if (!ApplySwitch(arguments[i], options)) {
      error = L"unknown or malformed switch " + arguments[i];
      return false;
    }
  }
  return true;
}

std::vector<std::wstring> SplitSwitches(const std::wstring& text) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (wchar_t c : text + L" ") {
    if (c != L' ' && c != L'\t') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}
