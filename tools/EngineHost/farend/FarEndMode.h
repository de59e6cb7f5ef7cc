// The engine host's far-end mode: the plug-in as the client machine of a simulated remote
// session. Its channel is served on named pipes (ChannelServer) and the host takes script
// lines on a control pipe (EngineHost/FarEndControl.h) until that pipe closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EngineHost/CommandTable.h"
#include "EngineHost/MachineScope.h"

namespace enginehost {

struct FarEndOptions {
  std::wstring name;                 // the far end's name: its pipes are named after it
  std::wstring plugin;               // the plug-in to load
  std::vector<std::string> aliases;  // further channel names the plug-in's channel is served as
  std::wstring dllFolder;            // searched for DLLs before the system folders; may be empty
  uint16_t maximumWriteSize = 0;
  std::vector<MachineValue> machineValues;  // put into the far end's machine key before loading
  // A script's text, run instead of serving a control pipe; the host ends after it.
  std::optional<std::string> script;
};

// Exit codes: 0 the control pipe closed (or the script ran); 1 a script line failed; 3 the plug-in (or what it needs) could not be set up;
// 4 the plug-in misused the engine interface (listed on standard error).
int RunFarEnd(CommandTable table, const FarEndOptions& options);

}  // namespace enginehost
