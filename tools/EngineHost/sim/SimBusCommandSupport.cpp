#include "SimBusCommandSupport.h"

#include "EngineHost/EngineHost.h"

namespace enginehost {

NamedDevices& NamedDevices::Instance() {
  static NamedDevices devices;
  return devices;
}

bool NamedDevices::Has(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_devices.count(name) != 0;
}

void NamedDevices::Set(const std::string& name, int32_t device) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_devices[name] = device;
}

bool NamedDevices::Find(const std::string& name, int32_t& device) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_devices.find(name);
  if (it == m_devices.end()) return false;
  device = it->second;
  return true;
}

void NamedDevices::Erase(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_devices.erase(name);
}

bool Control(ScriptContext& context, SimBusControl& control, std::string& error) {
  control = SimBusControl(context.Engine().Module());
  if (control.Available()) return true;
  error = "the plug-in has no simulated bus (load the simulated-bus build, bin/sim/XKVXNC2.DLL)";
  return false;
}

bool FindNamedDevice(ScriptContext& context, const std::vector<std::string>& words,
                     SimBusControl& control, int32_t& device, std::string& error) {
  if (words.empty()) {
    error = "expects NAME";
    return false;
  }
  if (!NamedDevices::Instance().Find(words[0], device)) {
    error = "no device named " + words[0];
    return false;
  }
  return Control(context, control, error);
}

}  // namespace enginehost
