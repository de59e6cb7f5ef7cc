// The double hop's two engine hosts in one prefix (EngineHost/testing/DoubleHop.h): the far
// end A with the next hop's devices, the middle layer B on the real plug-in with
// DoubleHopMiddleLayer set, kept in step by named events.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EngineHost/testing/DoubleHop.h"

namespace {

using enginehosttest::DoubleHop;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The "out" lines that follow the first line equal to `command`.
std::vector<std::string> OutLinesAfter(const std::string& trace, const std::string& command) {
  const std::vector<std::string> lines = Lines(trace);
  std::vector<std::string> outs;
  size_t at = 0;
  while (at < lines.size() && lines[at] != command) ++at;
  for (++at; at < lines.size() && lines[at].rfind("out ", 0) == 0; ++at) outs.push_back(lines[at]);
  return outs;
}

bool HasLine(const std::string& trace, const std::string& wanted) {
  for (const std::string& line : Lines(trace)) {
    if (line == wanted) return true;
  }
  return false;
}

bool HasLineStartingWith(const std::string& trace, const std::string& prefix) {
  for (const std::string& line : Lines(trace)) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A: the next hop's foot switch and recorder drive, up until B is done.
constexpr char kFarEndScript[] = R"(plug pedal 6212 buttons=3
drive ${DRIVE} ${RECORDER}
signal DoubleHopSmoke_${FAR_END}_ready
await DoubleHopSmoke_${FAR_END}_done 120000
)";

// B: the far side of the middle layer's channel opens with 38 (OrvelloSupport 2); then the
// session notification path and the dispatcher's start as the server library does it.
constexpr char kMiddleScript[] = R"(await DoubleHopSmoke_${FAR_END}_ready 60000
in 00000000 0000 01000000
in 01000000 2600 00000000 00000000 02000000
expect-log _DoubleHopMiddleLayer=true
load-library wtsapi32.dll
session-window
session-change 4
session-window-codes
shell-execute "${DISPATCHER}" WTS2
await KVXDispatcher2Connected 30000
signal DoubleHopSmoke_${FAR_END}_done
)";

// With today's factory (the not-supported manager) the middle layer answers 12; everything
// the hop needs around it already works: the registry scopes, the session stand-in inside B,
// the cues, and a dispatcher started from the dispatcher folder with only its mode name
// finding A through the environment it inherits from B.
TEST(EngineHostDoubleHop, TheMiddleLayerLoadsWithItsScopeStandInAndDispatcher) {
  DoubleHop hop;
  ASSERT_TRUE(hop.Ready()) << "dispatcher installed: " << hop.Dispatcher().Ok()
                           << ", \\\\tsclient\\R: " << hop.Share().Ok()
                           << ", wtsapi32=n: " << enginehosttest::NativeSessionLibraryPreferred();
  hop.Start({kFarEndScript, kMiddleScript});
  hop.Finish();
  const std::string& middle = hop.Middle().out;
  const std::string& farEnd = hop.FarEnd().out;
  EXPECT_EQ(hop.Middle().exitCode, 0u) << middle << hop.Middle().err;
  EXPECT_EQ(hop.FarEnd().exitCode, 0u) << farEnd << hop.FarEnd().err;

  EXPECT_EQ(OutLinesAfter(middle, "in 01000000 2600 00000000 00000000 02000000"),
            std::vector<std::string>({"out 0100000026000c000000"}))
      << "38 is answered by the placeholder factory's not-supported manager\n"
      << middle;
  EXPECT_TRUE(HasLineStartingWith(middle, "load-library ") &&
              middle.find("standins\\wtsapi32\\wtsapi32.dll") != std::string::npos)
      << middle;
  EXPECT_TRUE(HasLine(middle, "session-change 4 posted to 1 window")) << middle;
  EXPECT_TRUE(HasLine(middle, "session-window-codes 4"))
      << "handled on B's engine thread before the next line\n"
      << middle;
  EXPECT_TRUE(HasLineStartingWith(farEnd, "far end " + hop.Names().at("FAR_END") +
                                              " serves channel KvxCtr2"))
      << farEnd;

  const std::string record = hop.Record();
  EXPECT_TRUE(HasLine(record, "start WTS2 channel 2 pipe \\\\.\\pipe\\CorvaneZevavu_Dispatcher2Server_" +
                                  std::to_string(DoubleHop::kSessionId)))
      << record;
  EXPECT_TRUE(HasLine(record, "far-connected")) << "the dispatcher found A by itself\n" << record;
}

}  // namespace
