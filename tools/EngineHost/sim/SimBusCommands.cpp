// Script commands that drive the simulated HID bus of the simulated-bus plug-in
// (bin/sim/XKVXNC2.DLL):
//   plug NAME PRODUCT [as=KIND] [vendor=V] [version=V] [buttons=N] [serial=TEXT]
//                                                  attach a device of KIND:
//                                                    buttons   one button collection (default;
//                                                              microphones, foot switches, boxes)
//                                                    recorder  a first-generation recorder: its
//                                                              button and command collections
//                                                    olympus   the other maker's DS recorder or
//                                                              foot switch (vendor 0x07B4),
//                                                              button bytes 1..3
//                                                    rm        the other maker's RM microphone
//                                                              (vendor 0x07B4), its serial the
//                                                              serial= text (9 characters)
//   plug NAME PRODUCT as=ci [vendor=] [version=] [serial=] [model=] [fw=M.m] [flags=]
//        [status=a,b,c,d] [reports=65]              a nine-byte command microphone answering
//                                                  as its model (SimBus/SimMicrophoneSpec.h)
//   plug NAME PRODUCT as=desk [vendor=] [version=] [serial=] [model=] [fw=M.m] [status=N]
//        [mic=N] [events=N] [refuse=N] [chunk=N] [input=N]
//                                                  a desk microphone answering its own
//                                                  protocol (SimBus/SimDeskMicrophone.h)
//   plug NAME PRODUCT as=tla [vendor=] [version=] [serial=] [model=] [fw=M.m] [status=a,b,c]
//        [refuse=N] [checksum=N] [busy=0|1] [events=N] [mute=CMD] [input=N]
//                                                  a wireless microphone answering its
//                                                  64-byte protocol (SimBus/SimTlaMicrophone.h)
//   plug NAME PRODUCT as=krt3 [vendor=] [version=] [serial=N] [model=] [fw=M.m]
//                                                  a command-collection recorder answering its
//                                                  protocol (SimBus/SimCommandRecorder.h); its
//                                                  disk comes with drive ... of=NAME
//   unplug NAME                                    detach it
//   report NAME HEX                                it sends one input report
// Numbers are decimal or 0x-prefixed hexadecimal; the vendor defaults to 0x0911, the version to
// 0x0100, the buttons to 3. What the plug-in writes in answer comes with the next polls
// ("wait").
#include <string>
#include <vector>

#include "EngineHost/CommandTable.h"
#include "EngineHost/HexText.h"
#include "SimBusCommandSupport.h"

namespace enginehost {
namespace {

constexpr uint16_t kDefaultVendor = 0x0911;
constexpr uint16_t kDefaultVersion = 0x0100;
constexpr uint16_t kDefaultButtons = 3;
// What `plug` takes: its help and its complaint about too few words.
constexpr char kPlugSyntax[] =
    "NAME PRODUCT [as=buttons|recorder|olympus|rm] [vendor=V] [version=V] [buttons=N] "
    "[serial=TEXT], or NAME PRODUCT as=ci [vendor=] [version=] [serial=] [model=] [fw=M.m] "
    "[flags=] [status=a,b,c,d] [reports=65], or NAME PRODUCT as=krt3 [serial=N] [model=N] "
    "[fw=M.m], or NAME PRODUCT as=desk|tla [serial=] [model=] [fw=M.m] and the options the "
    "README lists";

struct PlugRequest {
  KvxSimKind kind = kKvxSimButtons;
  uint16_t product = 0;
  uint16_t vendor = kDefaultVendor;
  uint16_t version = kDefaultVersion;
  uint16_t buttons = kDefaultButtons;
  std::wstring serial;
};

bool ParseKind(const std::string& text, KvxSimKind& kind) {
  if (text == "buttons") {
    kind = kKvxSimButtons;
  } else if (text == "recorder") {
    kind = kKvxSimRecorder;
  } else if (text == "olympus") {
    kind = kKvxSimOlympus;
  } else if (text == "rm") {
    kind = kKvxSimRm;
  } else {
    return false;
  }
  return true;
}

bool ParsePlugOption(const std::string& word, PlugRequest& request) {
  const Option option = SplitOption(word);
  if (option.key == "as") return ParseKind(option.value, request.kind);
  if (option.key == "vendor") return ParseNumber16(option.value, request.vendor);
  if (option.key == "version") return ParseNumber16(option.value, request.version);
  if (option.key == "buttons") {
    return ParseNumber16(option.value, request.buttons) && request.buttons >= 1 &&
           request.buttons <= 32;
  }
  if (option.key == "serial" && !option.value.empty() && option.value.size() < 64) {
    request.serial.assign(option.value.begin(), option.value.end());
    return true;
  }
  return false;
}

bool IsCommandMicrophone(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "as=ci" || word == "as=desk" || word == "as=tla" || word == "as=krt3") {
      return true;
    }
  }
  return false;
}

// The bus reads the microphone's words itself (PRODUCT on) and says what it refuses.
std::string PlugCommandMicrophone(ScriptContext& context, const std::vector<std::string>& words) {
  std::string description;
  for (size_t i = 1; i < words.size(); ++i) description += (i > 1 ? " " : "") + words[i];
  SimBusControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  int32_t device = control.PlugMicrophone(description, error);
  if (device < 0) return "the simulated bus refused the microphone: " + error;
  NamedDevices::Instance().Set(words[0], device);
  return std::string();
}

std::string CommandPlug(ScriptContext& context, const std::string& args) {
  std::vector<std::string> words = Words(args);
  if (words.size() < 2) return std::string("expects ") + kPlugSyntax;
  const std::string& name = words[0];
  if (NamedDevices::Instance().Has(name)) return "a device named " + name + " is plugged in";
  if (IsCommandMicrophone(words)) return PlugCommandMicrophone(context, words);
  PlugRequest request;
  if (!ParseNumber16(words[1], request.product)) return "bad product id: " + words[1];
  for (size_t i = 2; i < words.size(); ++i) {
    if (!ParsePlugOption(words[i], request)) return "bad option: " + words[i];
  }
  SimBusControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  int32_t device = control.Plug(request.kind, request.vendor, request.product, request.buttons,
                                request.serial, request.version);
  if (device < 0) return "the simulated bus refused the device";
  NamedDevices::Instance().Set(name, device);
  return std::string();
}

std::string CommandUnplug(ScriptContext& context, const std::string& args) {
  std::vector<std::string> words = Words(args);
  if (words.size() != 1) return "expects NAME";
  SimBusControl control(nullptr);
  int32_t device = 0;
  std::string error;
  if (!FindNamedDevice(context, words, control, device, error)) return error;
  if (!control.Unplug(device)) return "the device is not plugged in";
  NamedDevices::Instance().Erase(words[0]);
  return std::string();
}

std::string CommandReport(ScriptContext& context, const std::string& args) {
  size_t space = args.find_first_of(" \t");
  if (space == std::string::npos) return "expects NAME HEX";
  SimBusControl control(nullptr);
  int32_t device = 0;
  std::string error;
  if (!FindNamedDevice(context, {args.substr(0, space)}, control, device, error)) return error;
  std::vector<uint8_t> report;
  if (!ParseHex(args.substr(space + 1), report, error)) return error;
  if (report.empty()) return "expects the report bytes";
  if (!control.Report(device, report)) return "the device took no report (absent, or too long)";
  return std::string();
}

void AddSimBusCommands(CommandTable& table) {
  table.Add("plug",
            std::string(kPlugSyntax) + "  attach a simulated device (simulated-bus plug-in)",
            CommandPlug);
  table.Add("unplug", "NAME  detach a simulated device", CommandUnplug);
  table.Add("report", "NAME HEX  the simulated device sends one input report (report id first)",
            CommandReport);
}

const CommandSetRegistration kSimBusCommands(&AddSimBusCommands);

}  // namespace
}  // namespace enginehost
