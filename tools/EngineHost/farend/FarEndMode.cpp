#include "farend/FarEndMode.h"

#include <windows.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/ScopedHandle2.h"
#include "EngineHost/EngineHost.h"
#include "EngineHost/FarEndControl.h"
#include "EngineHost/MachineScope.h"
#include "EngineHost/ScriptRunner.h"
#include "EngineHost/ScriptWords.h"
#include "farend/ChannelServer.h"

namespace enginehost {
namespace {

constexpr int kExitScriptFailed = 1;
constexpr int kExitSetUpFailed = 3;
constexpr int kExitInterfaceMisused = 4;
// How long the far end waits for its controller to connect.
constexpr DWORD kControllerWaitMs = 60000;
// A host whose shutdown steps take longer than this says so on its error stream.
constexpr ULONGLONG kSlowStopMs = 5000;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The pipe names the plug-in's channel is served under: its own name first, then the aliases.
std::vector<std::wstring> ChannelPipeNames(const std::wstring& farEnd, const std::string& channel,
                                           const std::vector<std::string>& aliases) {
  std::vector<std::wstring> names{ChannelTransport::ChannelPipeName(farEnd, channel.c_str())};
  for (const std::string& alias : aliases) {
    std::wstring name = ChannelTransport::ChannelPipeName(farEnd, alias.c_str());
    bool known = false;
    for (const auto& n : names) known = known || n == name;
    if (!known) names.push_back(name);
  }
  return names;
}

// reconnect, DriverClose, DriverOpen, traffic: what only a far end can do.
void AddFarEndCommands(CommandTable& table, ChannelServer& server) {
  table.Add("traffic", " print what crossed the channel since the last call (in, out, dropped)",
            [&server](ScriptContext& context, const std::string& args) {
              if (!args.empty()) return std::string("takes no arguments");
              for (const std::string& line : server.TakeTraffic()) context.Print(line);
              return std::string();
            });
  table.Add("timing", " print the time spent delivering packets and writing chunks (since last)",
            [&server](ScriptContext& context, const std::string& args) {
              if (!args.empty()) return std::string("takes no arguments");
              const ChannelServer::Timing timing = server.TakeTiming();
              std::ostringstream line;
              line << "delivered " << timing.packets << " packets in "
                   << static_cast<uint64_t>(timing.deliverMicroseconds) << " us, wrote "
                   << timing.chunks << " chunks in "
                   << static_cast<uint64_t>(timing.writeMicroseconds) << " us";
              context.Print(line.str());
              return std::string();
            });
  table.Add("reconnect", " the channel drops: its connections break and are served anew",
            [&server](ScriptContext&, const std::string& args) {
              if (!args.empty()) return std::string("takes no arguments");
              std::string error;
              return server.DropConnections(error) ? std::string() : error;
            });
  table.Add("DriverClose", " the engine closes the plug-in (and neither polls it nor delivers)",
            [&server](ScriptContext& context, const std::string& args) {
              if (!args.empty()) return std::string("takes no arguments");
              server.SetDriverOpen(false);
              const int status = context.Engine().Close();
              return status == VD_STATUS_SUCCESS
                         ? std::string()
                         : "DriverClose returned " + std::to_string(status);
            });
  table.Add("DriverOpen", " the engine opens the plug-in again",
            [&server](ScriptContext& context, const std::string& args) {
              if (!args.empty()) return std::string("takes no arguments");
              const int status = context.Engine().Open();
              server.SetDriverOpen(true);
              return status == VD_STATUS_SUCCESS
                         ? std::string()
                         : "DriverOpen returned " + std::to_string(status);
            });
}

// Runs one control line; "" or the error text. What the command prints goes to `printed`.
std::string RunControlLine(const CommandTable& table, EngineHost& engine, const std::string& text,
                           std::ostream& printed) {
  const std::string line = Trimmed(text);
  if (line.empty() || line[0] == '#') return std::string();
  const size_t end = line.find_first_of(" \t");
  const std::string command = line.substr(0, end);
  const std::string args = end == std::string::npos ? std::string() : Trimmed(line.substr(end));
  const CommandTable::Handler* handler = table.Find(command);
  if (!handler) return "unknown command '" + command + "'";
  ScriptContext context(engine, printed);
  try {
    return (*handler)(context, args);
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  } catch (...) {
    return "failed";
  }
}

std::string AnswerFor(const std::string& failure, const std::string& printed) {
  std::string answer = failure.empty() ? std::string(kFarEndAnswerOk)
                                       : std::string(kFarEndAnswerErrorPrefix) + failure;
  if (!printed.empty()) {
    answer += "\n" + printed;
    if (answer.back() == '\n') answer.pop_back();
  }
  return answer;
}

// Waits for the controller, bounded; false when none came.
bool AwaitController(HANDLE pipe) {
  ScopedHandle2 connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = connected.Get();
  if (ConnectNamedPipe(pipe, &overlapped)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return true;
  if (error != ERROR_IO_PENDING) return false;
  DWORD ignored = 0;
  if (WaitForSingleObject(connected.Get(), kControllerWaitMs) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &overlapped);
    GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &overlapped, &ignored, TRUE) != FALSE;
}

// One message of the control pipe; false when the pipe closed or broke. A line too long for
// the buffer is read whole and comes back empty with `tooLong` set.
bool ReadControlLine(HANDLE pipe, std::string& line, bool& tooLong) {
  std::vector<char> buffer(kFarEndControlLineBytes);
  ScopedHandle2 done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  line.clear();
  tooLong = false;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    ResetEvent(done.Get());
    DWORD got = 0;
    BOOL read = ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                         &overlapped);
    if (!read && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
      return false;
    }
    read = GetOverlappedResult(pipe, &overlapped, &got, TRUE);
    if (read || GetLastError() == ERROR_MORE_DATA) {
      if (line.size() + got <= kFarEndControlLineBytes) {
        line.append(buffer.data(), got);
      } else {
        tooLong = true;
      }
      if (read) break;
      continue;
    }
    return false;
  }
  if (tooLong) line.clear();
  return true;
}

bool WriteAnswer(HANDLE pipe, const std::string& answer) {
  ScopedHandle2 done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.Get();
  const std::string sent = answer.substr(0, kFarEndAnswerBytes);
  if (!WriteFile(pipe, sent.data(), static_cast<DWORD>(sent.size()), nullptr, &overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  DWORD written = 0;
  return GetOverlappedResult(pipe, &overlapped, &written, TRUE) && written == sent.size();
}

// Serves the controller's lines until its pipe closes.
void ServeController(HANDLE pipe, const CommandTable& table, EngineHost& engine) {
  std::string line;
  bool tooLong = false;
  while (ReadControlLine(pipe, line, tooLong)) {
    std::ostringstream printed;
    const std::string failure = tooLong ? std::string("a control line holds at most ") +
                                              std::to_string(kFarEndControlLineBytes) + " bytes"
                                        : RunControlLine(table, engine, line, printed);
    const std::string answer = AnswerFor(failure, printed.str());
    std::cout << "control " << Trimmed(line) << "\n" << answer << "\n" << std::flush;
    if (!WriteAnswer(pipe, answer)) break;
  }
}

// The control pipe: created once the channel is served.
ScopedHandle2 CreateControlPipe(const std::wstring& farEnd, std::string& error) {
  const std::wstring name = FarEndControlPipeName(farEnd);
  ScopedHandle2 pipe(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, kFarEndControlLineBytes,
      kFarEndControlLineBytes, 0, nullptr));
  if (!pipe) error = "cannot create " + Narrow(name) + ": error " + std::to_string(GetLastError());
  return pipe;
}

// Runs a far end's script on this thread while the server goes on serving; 0 or the exit code
// of a failed script.
int RunScript(const CommandTable& table, EngineHost& engine, const std::string& text) {
  ScriptRunner runner(table);
  ScriptContext context(engine, std::cout);
  std::istringstream script(text);
  std::string error;
  if (runner.ParseAndRun(script, context, error)) return 0;
  context.Flush();
  std::cerr << "EngineHost: far end script: " << error << "\n";
  return kExitScriptFailed;
}

int Fail(const std::string& error) {
  std::cerr << "EngineHost: far end: " << error << "\n";
  return kExitSetUpFailed;
}

}  // namespace

int RunFarEnd(CommandTable table, const FarEndOptions& options) {
  std::string error;
  // Before the plug-in loads: everything it reads of the machine comes from the scratch key.
  MachineScope machineKey(FarEndMachineKeyPath(options.name));
  if (!machineKey.Apply(error)) return Fail(error);
  for (const MachineValue& value : options.machineValues) {
    if (!machineKey.Write(value, error)) return Fail(error);
  }
  if (!options.dllFolder.empty() && !SetDllDirectoryW(options.dllFolder.c_str())) {
    return Fail("SetDllDirectory(" + Narrow(options.dllFolder) + ") failed with error " +
                std::to_string(GetLastError()));
  }

  EngineOptions engineOptions;
  engineOptions.maximumWriteSize = options.maximumWriteSize;
  engineOptions.keepWritten = false;  // every chunk leaves through the observer
  auto engine = std::make_shared<EngineHost>(engineOptions);
  int status = engine->LoadPlugin(options.plugin);
  if (status != VD_STATUS_SUCCESS) {
    return Fail("cannot load " + Narrow(options.plugin) + ": " + engine->LoadError());
  }
  status = engine->Open();
  if (status != VD_STATUS_SUCCESS) return Fail("DriverOpen returned " + std::to_string(status));
  const std::string channel = engine->OpenedChannelName();
  if (channel.empty()) return Fail("the plug-in opened no channel");

  auto server = std::make_shared<ChannelServer>(
      engine, ChannelPipeNames(options.name, channel, options.aliases));
  engine->SetChunkObserver(
      [server](const WrittenChunk& chunk) { server->QueueOutput(chunk.data); });
  if (!server->Start(error)) return Fail(error);
  AddFarEndCommands(table, *server);

  bool controlled = true;
  int scriptExit = 0;
  if (options.script) {
    std::cout << "far end " << Narrow(options.name) << " serves channel " << channel << "\n"
              << std::flush;
    scriptExit = RunScript(table, *engine, *options.script);
    std::cout << "far end: the script ended\n" << std::flush;
  } else {
    ScopedHandle2 control = CreateControlPipe(options.name, error);
    if (!control) return Fail(error);
    std::cout << "far end " << Narrow(options.name) << " serves channel " << channel << "\n"
              << std::flush;
    controlled = AwaitController(control.Get());
    if (controlled) ServeController(control.Get(), table, *engine);
    // Each step of the shutdown is said, so that a host slow to end shows where it is.
    std::cout << "far end: the control pipe closed\n" << std::flush;
  }
  const ULONGLONG stopping = GetTickCount64();
  server->Stop();
  engine->SetChunkObserver(nullptr);  // the observer holds the server
  if (!controlled) {
    return Fail("no controller connected within " + std::to_string(kControllerWaitMs) + " ms");
  }
  // Where a host is slow to end, the test that waits for it reads why.
  const ULONGLONG stopTook = GetTickCount64() - stopping;
  if (stopTook > kSlowStopMs) std::cerr << "far end: stopping took " << stopTook << " ms\n";
  for (const auto& violation : engine->Violations()) {
    std::cerr << "EngineHost: engine interface misused: " << violation << "\n";
  }
  const int exitCode = scriptExit != 0                ? scriptExit
                       : engine->Violations().empty() ? 0
                                                      : kExitInterfaceMisused;
  server.reset();
  const ULONGLONG closing = GetTickCount64();
  engine.reset();  // the driver's close and unload
  const ULONGLONG closeTook = GetTickCount64() - closing;
  if (closeTook > kSlowStopMs) std::cerr << "far end: closing the driver took " << closeTook << " ms\n";
  std::cout << "far end: the driver closed, ending with " << exitCode << "\n" << std::flush;
  return exitCode;
}

}  // namespace enginehost
