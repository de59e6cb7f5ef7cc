// What the simulated-bus script commands share: the devices a script plugged, by name, and the
// plug-in's bus exports.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EngineHost/CommandTable.h"
#include "EngineHost/ScriptWords.h"
#include "SimControl/SimBusControl.h"

namespace enginehost {

// The devices a script plugged, by the name it gave them.
class NamedDevices {
 public:
  static NamedDevices& Instance();
  bool Has(const std::string& name);
  void Set(const std::string& name, int32_t device);
  bool Find(const std::string& name, int32_t& device);
  void Erase(const std::string& name);

 private:
  std::mutex m_lock;
  std::map<std::string, int32_t> m_devices;
};

// The plug-in's bus; false, with the reason, when the plug-in has none.
bool Control(ScriptContext& context, SimBusControl& control, std::string& error);

// The bus and the number of the device named by the first word of `words`.
bool FindNamedDevice(ScriptContext& context, const std::vector<std::string>& words,
                     SimBusControl& control, int32_t& device, std::string& error);

}  // namespace enginehost
