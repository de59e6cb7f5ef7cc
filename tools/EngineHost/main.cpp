// EngineHost.exe: loads the plug-in like the client engine does and replays a session script.
//
//   EngineHost.exe --script FILE [--plugin DLL] [--max-write N] [--dll-folder DIR]
//                  [--registry-scope SCOPE [--machine-value VALUE ...]]
//   EngineHost.exe --hold-command-mutex MS [--abandon] --ready-event NAME
//   EngineHost.exe --far-end NAME [--plugin DLL] [--max-write N] [--alias-channel CHANNEL]
//                  [--dll-folder DIR] [--machine-value VALUE ...] [--script FILE]
//
// The second form is the helper process of the script command hold-mutex
// (mutex/CommandMutexHolder.h); it loads no plug-in. The third is the far-end mode
// (farend/FarEndMode.h): the plug-in's channel is served on pipes named after NAME (also as
// CHANNEL, for sessions that use that channel), script lines come from a control pipe and the
// host ends when that pipe closes, or, with --script, from the file, and the host ends after
// it. DIR is searched for DLLs before the system folders. A far end's HKEY_LOCAL_MACHINE is a
// key of its own; --registry-scope gives a script host one too (EngineHost/MachineScope.h),
// so that hosts in one prefix read machine settings of their own. Each --machine-value
// "KEY\NAME=dword:NUMBER" or "KEY\NAME=sz:TEXT" is put there before the plug-in loads.
// Prints the script's commands and every chunk the plug-in writes ("out <hex>") in order.
// Exit codes: 0 the script ran; 1 a script line failed; 2 bad command line; 3 the plug-in could
// not be loaded or opened; 4 the script ran but the plug-in misused the engine interface (the
// misuses are listed on standard error); 6 the script's crash command ended the process.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineHost/CommandTable.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/HexText.h"
#include "EngineHost/MachineScope.h"
#include "EngineHost/ScriptRunner.h"
#include "farend/FarEndMode.h"
#include "mutex/CommandMutexHolder.h"
#include "sim/DriveLetterMapping.h"

namespace {

constexpr int kExitScriptFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPluginFailed = 3;
constexpr int kExitInterfaceMisused = 4;

struct CommandLine {
  std::wstring script;
  std::wstring plugin;
  long maxWrite = VD_MAX_MAXIMUM_WRITE_SIZE;
  // The mutex-holder form.
  bool holdMutex = false;
  DWORD holdMs = 0;
  bool abandon = false;
  std::wstring readyEvent;
  // The far-end form.
  std::wstring farEnd;
  std::vector<std::string> aliasChannels;
  std::wstring dllFolder;
  // The host's own machine settings.
  std::wstring registryScope;
  std::vector<enginehost::MachineValue> machineValues;
};

bool ParseNumberArgument(const std::wstring& value, long max, long& number) {
  wchar_t* end = nullptr;
  number = wcstol(value.c_str(), &end, 10);
  return !value.empty() && *end == L'\0' && number >= 0 && number <= max;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                      nullptr, nullptr);
  return out;
}

std::wstring DefaultPluginPath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
  return folder + L"XKVXNC2.DLL";
}

void PrintUsage(const enginehost::CommandTable& table) {
  std::cerr << "usage: EngineHost.exe --script FILE [--plugin DLL] [--max-write N] "
               "[--dll-folder DIR] [--registry-scope SCOPE [--machine-value VALUE ...]]\n"
               "       EngineHost.exe --far-end NAME [--plugin DLL] [--max-write N] "
               "[--alias-channel CHANNEL] [--dll-folder DIR] [--machine-value VALUE ...] "
               "[--script FILE]\n"
               "  --machine-value KEY\\NAME=dword:NUMBER or KEY\\NAME=sz:TEXT  a value under "
               "HKEY_LOCAL_MACHINE of the host's own\n"
               "  --max-write N  MaximumWriteSize the engine reports (0..65535, default 65532)\n"
               "script commands, one a line ('#' comments and blank lines allowed):\n";
  for (const auto& line : table.Usage()) std::cerr << "  " << line << "\n";
}

// Far-end and channel names become parts of pipe names: letters, digits, '-' and '_' only.
bool IsPlainName(const std::wstring& name, size_t longest) {
  if (name.empty() || name.size() > longest) return false;
  for (wchar_t c : name) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                       (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
    if (!plain) return false;
  }
  return true;
}

bool ParseCommandLine(CommandLine& parsed, std::string& error) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) {
    error = "cannot read the command line";
    return false;
  }
  std::vector<std::wstring> args(argv + 1, argv + argc);
  LocalFree(argv);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == L"--script" && hasValue) {
      parsed.script = args[++i];
    } else if (a == L"--plugin" && hasValue) {
      parsed.plugin = args[++i];
    } else if (a == L"--max-write" && hasValue) {
      if (!ParseNumberArgument(args[++i], 0xFFFF, parsed.maxWrite)) {
        error = "--max-write expects a number from 0 to 65535";
        return false;
      }
    } else if (a == L"--hold-command-mutex" && hasValue) {
      long ms = 0;
      if (!ParseNumberArgument(args[++i], 600000, ms)) {
        error = "--hold-command-mutex expects a time from 0 to 600000 ms";
        return false;
      }
      parsed.holdMutex = true;
      parsed.holdMs = static_cast<DWORD>(ms);
    } else if (a == L"--abandon") {
      parsed.abandon = true;
    } else if (a == L"--ready-event" && hasValue) {
      parsed.readyEvent = args[++i];
    } else if (a == L"--far-end" && hasValue) {
      parsed.farEnd = args[++i];
      if (!IsPlainName(parsed.farEnd, 64)) {
        error = "--far-end expects a name of 1 to 64 letters, digits, '-' or '_'";
        return false;
      }
    } else if (a == L"--alias-channel" && hasValue) {
      if (!IsPlainName(args[++i], 16)) {
        error = "--alias-channel expects a channel name of 1 to 16 letters, digits, '-' or '_'";
        return false;
      }
      parsed.aliasChannels.push_back(Narrow(args[i]));
    } else if (a == L"--dll-folder" && hasValue) {
      parsed.dllFolder = args[++i];
    } else if (a == L"--registry-scope" && hasValue) {
      parsed.registryScope = args[++i];
      if (!IsPlainName(parsed.registryScope, 64)) {
        error = "--registry-scope expects a name of 1 to 64 letters, digits, '-' or '_'";
        return false;
      }
    } else if (a == L"--machine-value" && hasValue) {
      enginehost::MachineValue value;
      if (!enginehost::ParseMachineValue(args[++i], value, error)) return false;
      parsed.machineValues.push_back(std::move(value));
    } else {
      error = "unknown or incomplete argument: " + Narrow(a);
      return false;
    }
  }
  if (parsed.holdMutex) {
    if (parsed.readyEvent.empty()) {
      error = "--hold-command-mutex needs --ready-event NAME";
      return false;
    }
    return true;
  }
  if (!parsed.farEnd.empty()) {
    if (!parsed.registryScope.empty()) {
      error = "a far end's registry scope is its own; --registry-scope belongs to --script";
      return false;
    }
    if (parsed.plugin.empty()) parsed.plugin = DefaultPluginPath();
    return true;
  }
  if (!parsed.aliasChannels.empty()) {
    error = "--alias-channel belongs to --far-end";
    return false;
  }
  if (!parsed.machineValues.empty() && parsed.registryScope.empty()) {
    // Without a scope the values would land in the prefix's own machine key.
    error = "--machine-value needs --registry-scope";
    return false;
  }
  if (parsed.script.empty()) {
    error = "--script FILE is required";
    return false;
  }
  if (parsed.plugin.empty()) parsed.plugin = DefaultPluginPath();
  return true;
}

bool ReadFile(const std::wstring& path, std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text.clear();
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) {
    text.append(buffer, got);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  // Without a buffer of its own the C runtime writes what does not fill whole blocks one
  // character at a time. The trace is still flushed after every command.
  std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  enginehost::CommandTable table = enginehost::BuildCommandTable();

  CommandLine commandLine;
  std::string error;
  if (!ParseCommandLine(commandLine, error)) {
    std::cerr << "EngineHost: " << error << "\n";
    PrintUsage(table);
    return kExitUsage;
  }
  if (commandLine.holdMutex) {
    return enginehost::RunCommandMutexHolder(commandLine.holdMs, commandLine.abandon,
                                             commandLine.readyEvent);
  }
  if (!commandLine.farEnd.empty()) {
    enginehost::FarEndOptions farEnd;
    farEnd.name = commandLine.farEnd;
    farEnd.plugin = commandLine.plugin;
    farEnd.aliases = commandLine.aliasChannels;
    farEnd.dllFolder = commandLine.dllFolder;
    farEnd.maximumWriteSize = static_cast<uint16_t>(commandLine.maxWrite);
    farEnd.machineValues = commandLine.machineValues;
    if (!commandLine.script.empty()) {
      std::string text;
      if (!ReadFile(commandLine.script, text)) {
        std::cerr << "EngineHost: cannot read the script " << Narrow(commandLine.script) << "\n";
        return kExitUsage;
      }
      farEnd.script = text;
      if (text.find("expect-log") != std::string::npos) _putenv("KVXLOG_CAPTURE=1");
    }
    const int exitCode = enginehost::RunFarEnd(table, farEnd);
    // A drive letter left mapped would outlive the process in the prefix; it goes before the
    // exit, whatever the exit's own teardown does.
    enginehost::UnmapDriveLettersOfDriveCommands();
    return exitCode;
  }
  std::string scriptText;
  if (!ReadFile(commandLine.script, scriptText)) {
    std::cerr << "EngineHost: cannot read the script " << Narrow(commandLine.script) << "\n";
    return kExitUsage;
  }

  enginehost::ScriptRunner runner(table);
  std::vector<enginehost::ScriptLine> lines;
  std::istringstream script(scriptText);
  if (!runner.Parse(script, lines, error)) {
    std::cerr << "EngineHost: " << Narrow(commandLine.script) << ": " << error << "\n";
    return kExitScriptFailed;
  }

  // expect-log reads the records the logging library keeps in memory only when asked to, which
  // it reads when the plug-in loads it.
  for (const auto& line : lines) {
    if (line.command == "expect-log") _putenv("KVXLOG_CAPTURE=1");
  }

  // Before the plug-in loads: what it reads of the machine comes from the scope from now on.
  enginehost::MachineScope machineScope(enginehost::RegistryScopeKeyPath(commandLine.registryScope));
  if (!commandLine.registryScope.empty()) {
    bool applied = machineScope.Apply(error);
    for (size_t i = 0; applied && i < commandLine.machineValues.size(); ++i) {
      applied = machineScope.Write(commandLine.machineValues[i], error);
    }
    if (!applied) {
      std::cerr << "EngineHost: registry scope: " << error << "\n";
      return kExitPluginFailed;
    }
  }
  if (!commandLine.dllFolder.empty() && !SetDllDirectoryW(commandLine.dllFolder.c_str())) {
    std::cerr << "EngineHost: SetDllDirectory(" << Narrow(commandLine.dllFolder)
              << ") failed with error " << GetLastError() << "\n";
    return kExitPluginFailed;
  }

  enginehost::EngineOptions options;
  options.maximumWriteSize = static_cast<uint16_t>(commandLine.maxWrite);
  // Every chunk is printed as it comes and then forgotten: a long session must not grow.
  options.keepWritten = false;
  enginehost::EngineHost engine(options);
  enginehost::ScriptContext context(engine, std::cout);
  engine.SetChunkObserver([&context](const enginehost::WrittenChunk& chunk) {
    context.Print("out " + enginehost::ToHex(chunk.data));
  });

  int status = engine.LoadPlugin(commandLine.plugin);
  if (status != VD_STATUS_SUCCESS) {
    std::cerr << "EngineHost: cannot load " << Narrow(commandLine.plugin) << ": "
              << engine.LoadError() << "\n";
    return kExitPluginFailed;
  }
  status = engine.Open();
  if (status != VD_STATUS_SUCCESS) {
    std::cerr << "EngineHost: DriverOpen returned " << status << "\n";
    return kExitPluginFailed;
  }

  if (!runner.Run(lines, context, error)) {
    std::cerr << "EngineHost: " << Narrow(commandLine.script) << ": " << error << "\n";
    return kExitScriptFailed;
  }
  for (const auto& violation : engine.Violations()) {
    std::cerr << "EngineHost: engine interface misused: " << violation << "\n";
  }
  return engine.Violations().empty() ? 0 : kExitInterfaceMisused;
}
