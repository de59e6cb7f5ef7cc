// Script commands that drive the simulated HID bus of the simulated-bus plug-in
// (bin/sim/XKVXNC2.DLL):
//   plug NAME PRODUCT [vendor=V] [buttons=N] [serial=TEXT]   attach a button device
//   unplug NAME                                               detach it
//   report NAME HEX                                           it sends one input report
// Numbers are decimal or 0x-prefixed hexadecimal; the vendor defaults to 0x0911, the buttons
// to 3. What the plug-in writes in answer comes with the next polls ("wait").
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "EngineHost/CommandTable.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/HexText.h"
#include "SimControl/SimBusControl.h"

namespace enginehost {
namespace {

constexpr uint16_t kDefaultVendor = 0x0911;
constexpr uint16_t kDefaultButtons = 3;

// The devices a script plugged, by the name it gave them.
class NamedDevices {
 public:
  static NamedDevices& Instance() {
    static NamedDevices devices;
    return devices;
  }
  bool Has(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_devices.count(name) != 0;
  }
  void Set(const std::string& name, int32_t device) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices[name] = device;
  }
  bool Find(const std::string& name, int32_t& device) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(name);
    if (it == m_devices.end()) return false;
    device = it->second;
    return true;
  }
  void Erase(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.erase(name);
  }

 private:
  std::mutex m_lock;
  std::map<std::string, int32_t> m_devices;
};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A 16-bit number, decimal or 0x-prefixed hexadecimal.
bool ParseNumber16(const std::string& text, uint16_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > 0xFFFF) return false;
  value = static_cast<uint16_t>(parsed);
  return true;
}

bool Control(ScriptContext& context, SimBusControl& control, std::string& error) {
  control = SimBusControl(context.Engine().Module());
  if (control.Available()) return true;
  error = "the plug-in has no simulated bus (load the simulated-bus build, bin/sim/XKVXNC2.DLL)";
  return false;
}

std::string CommandPlug(ScriptContext& context, const std::string& args) {
  std::vector<std::string> words = Words(args);
  if (words.size() < 2) return "expects NAME PRODUCT [vendor=V] [buttons=N] [serial=TEXT]";
  const std::string& name = words[0];
  if (NamedDevices::Instance().Has(name)) return "a device named " + name + " is plugged in";
  uint16_t product = 0;
  if (!ParseNumber16(words[1], product)) return "bad product id: " + words[1];
  uint16_t vendor = kDefaultVendor;
  uint16_t buttons = kDefaultButtons;
  std::wstring serial;
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& word = words[i];
    size_t equals = word.find('=');
    std::string key = word.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
    if (key == "vendor" && ParseNumber16(value, vendor)) continue;
    if (key == "buttons" && ParseNumber16(value, buttons) && buttons >= 1 && buttons <= 32) {
      continue;
    }
    if (key == "serial" && !value.empty() && value.size() < 64) {
      serial.assign(value.begin(), value.end());
      continue;
    }
    return "bad option: " + word;
  }
  SimBusControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  int32_t device = control.Plug(vendor, product, buttons, serial);
  if (device < 0) return "the simulated bus refused the device";
  NamedDevices::Instance().Set(name, device);
  return std::string();
}

std::string CommandUnplug(ScriptContext& context, const std::string& args) {
  std::vector<std::string> words = Words(args);
  if (words.size() != 1) return "expects NAME";
  int32_t device = 0;
  if (!NamedDevices::Instance().Find(words[0], device)) return "no device named " + words[0];
  SimBusControl control(nullptr);
  std::string error;
  if (!Control(context, control, error)) return error;
  if (!control.Unplug(device)) return "the device is not plugged in";
  NamedDevices::Instance().Erase(words[0]);
  return std::string();
}

std::string CommandReport(ScriptContext& context, const std::string& args) {
  size_t space = args.find_first_of(" \t");
  if (space == std::string::npos) return "expects NAME HEX";
  std::string name = args.substr(0, space);
  int32_t device = 0;
  if (!NamedDevices::Instance().Find(name, device)) return "no device named " + name;
  std::vector<uint8_t> report;
  std::string error;
  if (!ParseHex(args.substr(space + 1), report, error)) return error;
  if (report.empty()) return "expects the report bytes";
  SimBusControl control(nullptr);
  if (!Control(context, control, error)) return error;
  if (!control.Report(device, report)) return "the device took no report (absent, or too long)";
  return std::string();
}

void AddSimBusCommands(CommandTable& table) {
  table.Add("plug",
            "NAME PRODUCT [vendor=V] [buttons=N] [serial=TEXT]  attach a simulated button "
            "device (simulated-bus plug-in)",
            CommandPlug);
  table.Add("unplug", "NAME  detach a simulated device", CommandUnplug);
  table.Add("report", "NAME HEX  the simulated device sends one input report (report id first)",
            CommandReport);
}

const CommandSetRegistration kSimBusCommands(&AddSimBusCommands);

}  // namespace
}  // namespace enginehost
