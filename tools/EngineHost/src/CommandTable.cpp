#include "EngineHost/CommandTable.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "EngineHost/EngineHost.h"
#include "EngineHost/HexText.h"

namespace enginehost {
namespace {

std::mutex& PrintLock() {
  static std::mutex lock;
  return lock;
}

std::vector<CommandSetRegistration::AddFunction>& RegisteredSets() {
  static std::vector<CommandSetRegistration::AddFunction> sets;
  return sets;
}

std::string DrainStatusError(int status) {
  return "the plug-in's poll kept returning " + std::to_string(status);
}

std::string CommandIn(ScriptContext& context, const std::string& args) {
  std::vector<uint8_t> packet;
  std::string error;
  if (!ParseHex(args, packet, error)) return error;
  return DeliverPacket(context, packet);
}

std::string CommandWait(ScriptContext& context, const std::string& args) {
  if (args.empty() || args.find_first_not_of("0123456789") != std::string::npos) {
    return "expects the time in milliseconds";
  }
  errno = 0;
  unsigned long ms = std::strtoul(args.c_str(), nullptr, 10);
  if (errno != 0 || ms > 600000) return "at most 600000 ms";
  context.Engine().PumpAndPoll(static_cast<unsigned>(ms));
  return std::string();
}

std::string CommandClose(ScriptContext& context, const std::string& args) {
  if (!args.empty()) return "takes no arguments";
  int status = context.Engine().Close();
  return status == VD_STATUS_SUCCESS ? std::string()
                                     : "DriverClose returned " + std::to_string(status);
}

std::string CommandDestroyWindow(ScriptContext& context, const std::string& args) {
  if (!args.empty()) return "takes no arguments";
  if (!context.Engine().DestroyIcaWindow()) return "there is no ICA window";
  int status = context.Engine().PollUntilNoData();
  return status == VD_STATUS_NO_DATA ? std::string() : DrainStatusError(status);
}

}  // namespace

std::string DeliverPacket(ScriptContext& context, const std::vector<uint8_t>& packet) {
  if (packet.size() > 0xFFFF) return "a packet holds at most 65535 bytes";
  EngineHost& engine = context.Engine();
  if (!engine.WriteHookRegistered()) return "the plug-in registered no write hook";
  engine.Deliver(packet);
  int status = engine.PollUntilNoData();
  return status == VD_STATUS_NO_DATA ? std::string() : DrainStatusError(status);
}

ScriptContext::~ScriptContext() { Flush(); }

void ScriptContext::Print(const std::string& line) {
  constexpr size_t kBlockBytes = 64 * 1024;
  std::lock_guard<std::mutex> guard(PrintLock());
  m_pending.append(line).push_back('\n');
  if (m_pending.size() >= kBlockBytes) WritePendingLocked();
}

void ScriptContext::Flush() {
  std::lock_guard<std::mutex> guard(PrintLock());
  WritePendingLocked();
  m_out.flush();
}

void ScriptContext::WritePendingLocked() {
  m_out.write(m_pending.data(), static_cast<std::streamsize>(m_pending.size()));
  m_pending.clear();
}

bool CommandTable::Add(const std::string& name, const std::string& usage, Handler handler) {
  if (name.empty() || !handler) return false;
  return m_commands.emplace(name, Entry{usage, std::move(handler), true}).second;
}

bool CommandTable::AddHidden(const std::string& name, Handler handler) {
  if (name.empty() || !handler) return false;
  return m_commands.emplace(name, Entry{std::string(), std::move(handler), false}).second;
}

const CommandTable::Handler* CommandTable::Find(const std::string& name) const {
  auto found = m_commands.find(name);
  return found == m_commands.end() ? nullptr : &found->second.handler;
}

std::vector<std::string> CommandTable::Usage() const {
  std::vector<std::string> lines;
  for (const auto& [name, entry] : m_commands) {
    if (!entry.listed) continue;
    lines.push_back(entry.usage.empty() ? name : name + " " + entry.usage);
  }
  return lines;
}

void AddBuiltinCommands(CommandTable& table) {
  table.Add("in", "<hex>  deliver one packet, then poll until the plug-in has no data", CommandIn);
  table.Add("wait", "<ms>  pump messages and poll for that long", CommandWait);
  table.Add("close", " call DriverClose", CommandClose);
  table.Add("destroy-window", " destroy the ICA window on its thread", CommandDestroyWindow);
}

CommandSetRegistration::CommandSetRegistration(AddFunction add) {
  if (add) RegisteredSets().push_back(add);
}

CommandTable BuildCommandTable() {
  CommandTable table;
  AddBuiltinCommands(table);
  for (auto add : RegisteredSets()) add(table);
  return table;
}

}  // namespace enginehost
