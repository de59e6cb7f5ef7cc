// Hidden script commands for tests and diagnosis of the engine host itself (not listed in the
// usage):
//   working-set   writes "working-set <bytes> peak <bytes>" of this process to standard error
// Standard error, so that a test may send the trace of a long run to NUL and still read it.
#include <windows.h>

#include <psapi.h>

#include <iostream>
#include <string>

#include "EngineHost/CommandTable.h"

namespace enginehost {
namespace {

std::string CommandWorkingSet(ScriptContext&, const std::string& args) {
  if (!args.empty()) return "takes no arguments";
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
    return "GetProcessMemoryInfo failed with error " + std::to_string(GetLastError());
  }
  std::cerr << "working-set " << counters.WorkingSetSize << " peak " << counters.PeakWorkingSetSize
            << std::endl;
  return std::string();
}

void AddDiagnosticCommands(CommandTable& table) {
  table.AddHidden("working-set", CommandWorkingSet);
}

const CommandSetRegistration kDiagnosticCommands(&AddDiagnosticCommands);

}  // namespace
}  // namespace enginehost
