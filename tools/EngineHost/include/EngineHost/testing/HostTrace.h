// Reading an engine-host run's trace: every "in" and "out" line is one packet, "written NAME"
// lines are what a simulated device saw. Device events follow the wire form
// {client id, u16 200, u32 0, devInstance, devId, uMsg, u64 dwParam1, u64 dwParam2, ...}.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace enginehosttest {

// Remote client 1 opens its HID manager (method 1) and activates its devices (method 3).
inline constexpr char kOpenAndActivate[] =
    "in 01000000 0100 00000000 00000000\n"
    "in 01000000 0300 00000000\n";

inline std::vector<std::string> TraceLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool HasLine(const std::string& trace, const std::string& wanted) {
  for (const std::string& line : TraceLines(trace)) {
    if (line == wanted) return true;
  }
  return false;
}

inline size_t CountLinesStartingWith(const std::string& trace, const std::string& start) {
  size_t count = 0;
  for (const std::string& line : TraceLines(trace)) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

// The lines that start with `start`, in order, without that start.
inline std::vector<std::string> LinesStartingWith(const std::string& trace,
                                                  const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : TraceLines(trace)) {
    if (line.rfind(start, 0) == 0) found.push_back(line.substr(start.size()));
  }
  return found;
}

// The start of client 1's event line for its first device (devInstance 256), devId as
// little-endian hex.
inline std::string EventOf(const std::string& devIdHex) {
  return "out 01000000c8000000000000010000" + devIdHex;
}

// The arrival event: uMsg 3, dwParam1 40.
inline std::string ArrivalOf(const std::string& devIdHex) {
  return EventOf(devIdHex) + "030000002800000000000000";
}

}  // namespace enginehosttest
