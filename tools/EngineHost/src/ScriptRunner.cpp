#include "EngineHost/ScriptRunner.h"

#include <exception>

namespace enginehost {
namespace {

constexpr char kCommentCommand[] = "#";

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string LinePrefix(int number) { return "line " + std::to_string(number) + ": "; }

}  // namespace

bool ScriptRunner::Parse(std::istream& script, std::vector<ScriptLine>& lines,
                         std::string& error) const {
  lines.clear();
  std::string text;
  int number = 0;
  while (std::getline(script, text)) {
    ++number;
    std::string line = Trim(text);
    if (line.empty()) continue;
    ScriptLine parsed;
    parsed.number = number;
    if (line[0] == '#') {
      parsed.command = kCommentCommand;
      parsed.args = line;
      lines.push_back(parsed);
      continue;
    }
    size_t end = line.find_first_of(" \t");
    parsed.command = line.substr(0, end);
    parsed.args = end == std::string::npos ? std::string() : Trim(line.substr(end));
    if (!m_table.Find(parsed.command)) {
      error = LinePrefix(number) + "unknown command '" + parsed.command + "'";
      return false;
    }
    lines.push_back(parsed);
  }
  return true;
}

bool ScriptRunner::Run(const std::vector<ScriptLine>& lines, ScriptContext& context,
                       std::string& error) const {
  for (const auto& line : lines) {
    if (line.command == kCommentCommand) {
      context.Print(line.args);
      continue;
    }
    const CommandTable::Handler* handler = m_table.Find(line.command);
    if (!handler) {
      error = LinePrefix(line.number) + "unknown command '" + line.command + "'";
      return false;
    }
    context.Print(line.args.empty() ? line.command : line.command + " " + line.args);
    std::string failure;
    try {
      failure = (*handler)(context, line.args);
    } catch (const std::exception& e) {
      failure = std::string("failed: ") + e.what();
    } catch (...) {
      failure = "failed";
    }
    // The command's line and what the plug-in wrote meanwhile go out together.
    context.Flush();
    if (!failure.empty()) {
      error = LinePrefix(line.number) + line.command + ": " + failure;
      return false;
    }
  }
  context.Flush();
  return true;
}

bool ScriptRunner::ParseAndRun(std::istream& script, ScriptContext& context,
                               std::string& error) const {
  std::vector<ScriptLine> lines;
  return Parse(script, lines, error) && Run(lines, context, error);
}

}  // namespace enginehost
