// Hidden script commands for tests and diagnosis of the engine host itself (not listed in the
// usage):
//   working-set   writes "working-set <bytes> peak <bytes>" of this process to standard error
//                 (so that a test may send the trace of a long run to NUL and still read it)
//   machine-value KEY NAME
//                 prints "machine-value <text>" of the string value NAME under
//                 HKEY_LOCAL_MACHINE\KEY as this process sees it, or "machine-value absent"
//   load-library NAME
//                 loads the DLL NAME as the plug-in would load a library by name and prints
//                 "load-library <path>" of the module found (it stays loaded)
//   shell-execute "FILE" [PARAMETERS]
//                 starts FILE through the shell as the server library starts the dispatcher
//                 (ShellExecuteExW, no UI, not asynchronous): the process inherits this host's
//                 environment
#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <iostream>
#include <string>

#include <vector>

#include "EngineHost/CommandTable.h"
#include "EngineHost/ScriptWords.h"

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

std::string CommandMachineValue(ScriptContext& context, const std::string& args) {
  const std::vector<std::string> words = Words(args);
  if (words.size() != 2) return "expects KEY NAME";
  char value[512] = {};
  DWORD size = sizeof(value);
  const LONG result = RegGetValueA(HKEY_LOCAL_MACHINE, words[0].c_str(), words[1].c_str(),
                                   RRF_RT_REG_SZ, nullptr, value, &size);
  context.Print(result == ERROR_SUCCESS ? std::string("machine-value ") + value
                                        : std::string("machine-value absent"));
  return std::string();
}

std::string CommandLoadLibrary(ScriptContext& context, const std::string& args) {
  if (args.empty() || args.find_first_of(" \t") != std::string::npos) return "expects NAME";
  HMODULE module = LoadLibraryA(args.c_str());
  if (!module) return "LoadLibrary failed with error " + std::to_string(GetLastError());
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  context.Print("load-library " + std::string(path, length));
  return std::string();
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string CommandShellExecute(ScriptContext&, const std::string& args) {
  if (args.size() < 2 || args[0] != '"') return "expects \"FILE\" [PARAMETERS]";
  const size_t close = args.find('"', 1);
  if (close == std::string::npos) return "the file's closing quote is missing";
  const std::wstring file = Widened(args.substr(1, close - 1));
  const std::wstring parameters = Widened(Trimmed(args.substr(close + 1)));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExW(&info)) return "ShellExecuteExW failed with error " + std::to_string(GetLastError());
  return std::string();
}

void AddDiagnosticCommands(CommandTable& table) {
  table.AddHidden("shell-execute", CommandShellExecute);
  table.AddHidden("load-library", CommandLoadLibrary);
  table.AddHidden("working-set", CommandWorkingSet);
  table.AddHidden("machine-value", CommandMachineValue);
}

const CommandSetRegistration kDiagnosticCommands(&AddDiagnosticCommands);

}  // namespace
}  // namespace enginehost
