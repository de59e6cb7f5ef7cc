// Script commands that make the simulated devices of the simulated-bus plug-in misbehave or
// answer as a test needs, and show what the plug-in wrote to them:
//   answer NAME PREFIXHEX [times=N] [delay=MS] [every=MS] [HEX...]
//       when the plug-in writes a report beginning with PREFIXHEX, the device sends the HEX
//       reports (one word each), the first MS after the write, the others MS apart; times: how
//       often (default always). No HEX: the device does not answer such a write. Tried before
//       the device's own model, in the order given.
//   fault NAME open|read|write|shortread|shortwrite VALUE [count=N]
//       the next N (default 1) opens, reads or writes fail with the error VALUE; a short read
//       cuts the next N input reports to VALUE bytes; a short write reports VALUE bytes written
//       and delivers nothing
//   written NAME
//       prints "written NAME <hex>" for every output report written since the last call
//   power suspend|resume
//       the system goes to sleep or wakes up
#include <string>
#include <vector>

#include "EngineHost/CommandTable.h"
#include "EngineHost/HexText.h"
#include "SimBusCommandSupport.h"

namespace enginehost {
namespace {

constexpr uint32_t kMaxDelayMs = 600000;
constexpr uint32_t kMaxTimes = 1000000;

bool ParseAnswerOption(const Option& option, SimBusControl::Answer& answer) {
  uint32_t value = 0;
  if (option.key == "times" && ParseNumber(option.value, kMaxTimes, value) && value >= 1) {
    answer.times = static_cast<int32_t>(value);
    return true;
  }
  if (option.key == "delay") return ParseNumber(option.value, kMaxDelayMs, answer.delayMs);
  if (option.key == "every") return ParseNumber(option.value, kMaxDelayMs, answer.everyMs);
  return false;
}

std::string CommandAnswer(ScriptContext& context, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  if (words.size() < 2) return "expects NAME PREFIXHEX [times=N] [delay=MS] [every=MS] [HEX...]";
  SimBusControl control(nullptr);
  int32_t device = 0;
  std::string error;
  if (!FindNamedDevice(context, words, control, device, error)) return error;
  std::vector<uint8_t> prefix;
  if (!ParseHex(words[1], prefix, error)) return "bad prefix: " + error;
  if (prefix.empty()) return "expects the prefix bytes";
  SimBusControl::Answer answer;
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i].find('=') != std::string::npos) {
      if (!ParseAnswerOption(SplitOption(words[i]), answer)) return "bad option: " + words[i];
      continue;
    }
    std::vector<uint8_t> report;
    if (!ParseHex(words[i], report, error)) return "bad report " + words[i] + ": " + error;
    if (report.empty()) return "an empty report: " + words[i];
    answer.reports.push_back(report);
  }
  if (!control.AddAnswer(device, prefix, answer)) return "the simulated bus took no answer";
  return std::string();
}

bool ParseFaultKind(const std::string& text, KvxSimFaultKind& kind) {
  static const struct {
    const char* name;
    KvxSimFaultKind kind;
  } kKinds[] = {
      {"open", kKvxSimFaultOpen},           {"read", kKvxSimFaultRead},
      {"write", kKvxSimFaultWrite},         {"shortread", kKvxSimFaultShortRead},
      {"shortwrite", kKvxSimFaultShortWrite},
  };
  for (const auto& known : kKinds) {
    if (text == known.name) {
      kind = known.kind;
      return true;
    }
  }
  return false;
}

std::string CommandFault(ScriptContext& context, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  if (words.size() < 3 || words.size() > 4) {
    return "expects NAME open|read|write|shortread|shortwrite VALUE [count=N]";
  }
  KvxSimFaultKind kind = kKvxSimFaultOpen;
  if (!ParseFaultKind(words[1], kind)) return "unknown fault: " + words[1];
  uint32_t value = 0;
  if (!ParseNumber(words[2], 0xFFFFFFFFu, value)) return "bad value: " + words[2];
  uint32_t count = 1;
  if (words.size() == 4) {
    const Option option = SplitOption(words[3]);
    if (option.key != "count" || !ParseNumber(option.value, kMaxTimes, count) || count < 1) {
      return "bad option: " + words[3];
    }
  }
  SimBusControl control(nullptr);
  int32_t device = 0;
  std::string error;
  if (!FindNamedDevice(context, words, control, device, error)) return error;
  const int32_t injected = control.Fault(device, kind, value, static_cast<int32_t>(count));
  if (injected < 0) return "the simulated bus has no " + words[1] + " fault";
  if (injected == 0) return "the device took no fault";
  return std::string();
}

std::string CommandWritten(ScriptContext& context, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  if (words.size() != 1) return "expects NAME";
  SimBusControl control(nullptr);
  int32_t device = 0;
  std::string error;
  if (!FindNamedDevice(context, words, control, device, error)) return error;
  std::vector<std::vector<uint8_t>> reports;
  if (!control.TakeWritten(device, reports)) return "the device is unknown to the bus";
  for (const auto& report : reports) context.Print("written " + words[0] + " " + ToHex(report));
  return std::string();
}

std::string CommandPower(ScriptContext& context, const std::string& args) {
  if (args != "suspend" && args != "resume") return "expects suspend or resume";
  SimBusControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  if (!control.Power(args == "suspend")) return "the simulated bus took no power change";
  return std::string();
}

void AddSimScriptCommands(CommandTable& table) {
  table.Add("answer",
            "NAME PREFIXHEX [times=N] [delay=MS] [every=MS] [HEX...]  the simulated device "
            "answers a written report beginning with PREFIXHEX (no HEX: never)",
            CommandAnswer);
  table.Add("fault",
            "NAME open|read|write|shortread|shortwrite VALUE [count=N]  the next N calls of the "
            "device fail with error VALUE (short reads and writes: VALUE bytes)",
            CommandFault);
  table.Add("written", "NAME  print the output reports written to the device since the last call",
            CommandWritten);
  table.Add("power", "suspend|resume  the system goes to sleep or wakes up", CommandPower);
}

const CommandSetRegistration kSimScriptCommands(&AddSimScriptCommands);

}  // namespace
}  // namespace enginehost
