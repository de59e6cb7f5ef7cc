// Replays a session script through the engine host: one command a line, '#' comments and blank
// lines allowed. Every line is checked against the command table before anything runs, so an
// unknown command fails the script without touching the plug-in.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "EngineHost/CommandTable.h"

namespace enginehost {

struct ScriptLine {
  int number = 0;        // 1-based line in the script
  std::string command;   // the first word; "#" for a comment line
  std::string args;      // the rest, trimmed; the whole line for a comment
};

class ScriptRunner {
 public:
  explicit ScriptRunner(const CommandTable& table) : m_table(table) {}

  // Splits the script into command lines. False, with "line N: ..." in error, at the first line
  // whose command the table does not know.
  bool Parse(std::istream& script, std::vector<ScriptLine>& lines, std::string& error) const;

  // Runs the lines in order and stops at the first that fails ("line N: ..." in error). Prints
  // every command it runs, and every comment line as it stands (command "#").
  bool Run(const std::vector<ScriptLine>& lines, ScriptContext& context, std::string& error) const;

  // Parse and Run.
  bool ParseAndRun(std::istream& script, ScriptContext& context, std::string& error) const;

 private:
  const CommandTable& m_table;
};

}  // namespace enginehost
