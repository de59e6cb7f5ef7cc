// The script commands of the engine host, by name. The host's own commands (in, wait, close,
// destroy-window) are added by AddBuiltinCommands; other code adds its own command sets, either
// directly on a table or through a CommandSetRegistration object at namespace scope in a source
// file linked into the host program (not into a static library, whose unreferenced objects the
// linker drops).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace enginehost {

class EngineHost;

// What a command works on.
class ScriptContext {
 public:
  ScriptContext(EngineHost& engine, std::ostream& out) : m_engine(engine), m_out(out) {}
  ~ScriptContext();  // writes what is still pending
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;
  EngineHost& Engine() { return m_engine; }
  // Writes one line of the trace (thread-safe; chunks written during a command go here too).
  // Lines are passed on in blocks, since every write to a pipe is costly under Wine; the script
  // runner flushes after every command.
  void Print(const std::string& line);
  void Flush();

 private:
  void WritePendingLocked();

  EngineHost& m_engine;
  std::ostream& m_out;
  std::string m_pending;  // lines not yet written to m_out
};

class CommandTable {
 public:
  // Runs one command with the rest of its line (trimmed). Returns "" on success, else the error
  // text (the runner adds the line number).
  using Handler = std::function<std::string(ScriptContext& context, const std::string& args)>;

  // False when the name is taken.
  bool Add(const std::string& name, const std::string& usage, Handler handler);
  // A command for tests and diagnosis that the usage does not list.
  bool AddHidden(const std::string& name, Handler handler);
  const Handler* Find(const std::string& name) const;
  // "name usage" per listed command, sorted by name.
  std::vector<std::string> Usage() const;

 private:
  struct Entry {
    std::string usage;
    Handler handler;
    bool listed = true;
  };
  std::map<std::string, Entry> m_commands;
};

// Delivers one packet as "in" does and polls until the plug-in has nothing more to write; ""
// or the error text.
std::string DeliverPacket(ScriptContext& context, const std::vector<uint8_t>& packet);

// in <hex>, wait <ms>, close, destroy-window.
void AddBuiltinCommands(CommandTable& table);

// A command set that registers itself for every table built by BuildCommandTable.
class CommandSetRegistration {
 public:
  using AddFunction = void (*)(CommandTable& table);
  explicit CommandSetRegistration(AddFunction add);
};

// The built-in commands and every registered set.
CommandTable BuildCommandTable();

}  // namespace enginehost
