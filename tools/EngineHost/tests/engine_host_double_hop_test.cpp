// The double hop's two engine hosts in one prefix (EngineHost/testing/DoubleHop.h): the far
// end A with the next hop's devices, the middle layer B on the real plug-in with
// DoubleHopMiddleLayer set, kept in step by named events.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLib/SHA256.h"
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

// The answer (method given as its four hex digits) among the "out" lines that follow the first
// line equal to `command`; device events may come before it.
std::string AnswerAfter(const std::string& trace, const std::string& command, const std::string& method) {
  for (const std::string& line : OutLinesAfter(trace, command)) {
    if (line.rfind("out 01000000" + method, 0) == 0) return line;
  }
  return "";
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

// B: the far side of the middle layer's channel opens with 38 (OrvelloSupport 2), which starts
// the dispatcher from the dispatcher folder; then the session notification path.
constexpr char kMiddleScript[] = R"(await DoubleHopSmoke_${FAR_END}_ready 60000
in 00000000 0000 01000000
in 01000000 2600 00000000 00000000 02000000
expect-log _DoubleHopMiddleLayer=true
load-library wtsapi32.dll
session-window
session-change 4
session-window-codes
signal DoubleHopSmoke_${FAR_END}_done
)";

// What the hop needs around the wrapper: the registry scopes, the session stand-in inside B
// (its notifications reach the wrapper's window and the host's), the cues, and a dispatcher
// that B's server library starts from the dispatcher folder with only its mode name and that
// finds A through the environment it inherits from B.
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

  EXPECT_EQ(AnswerAfter(middle, "in 01000000 2600 00000000 00000000 02000000", "2600"), "out 01000000260000000000")
      << "38 is answered by the far end through the wrapper's server\n"
      << middle;
  EXPECT_TRUE(HasLineStartingWith(middle, "load-library ") &&
              middle.find("standins\\wtsapi32\\wtsapi32.dll") != std::string::npos)
      << middle;
  EXPECT_TRUE(HasLine(middle, "session-change 4 posted to 2 windows")) << middle;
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

// ---- The whole double hop, through the wrapper --------------------------------------------
// The session files tools/EngineHost/sessions/double-hop-*.session play it; the demo plays the
// same files (scripts/demo.sh).

std::string JoinedHex(const std::vector<std::string>& outs) {
  std::string hex;
  for (const auto& out : outs) hex += out.substr(4);
  return hex;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

void Put(std::vector<uint8_t>& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr uint32_t kTextReplacesParam1 = 1;

// A device event as the far side of client 1 receives it: {client id, 200, 0, devInstance,
// devId, uMsg, dwParam1, dwParam2, which parameter the text replaces, 260 bytes of text (empty
// here)}.
std::string EventLine(uint32_t devInstance, uint32_t devId, uint32_t uMsg, uint64_t p1, uint64_t p2,
                      uint32_t textReplaces = 0) {
  std::vector<uint8_t> event;
  Put(event, 1, 4);
  Put(event, 200, 2);
  Put(event, 0, 4);
  Put(event, devInstance, 4);
  Put(event, devId, 4);
  Put(event, uMsg, 4);
  Put(event, p1, 8);
  Put(event, p2, 8);
  Put(event, textReplaces, 4);
  event.resize(event.size() + 260);
  return "out " + Hex(event);
}

// The out lines after the line equal to `from` (its occurrence number skipFrom, from 0) up to the
// next line starting with `to` (or the end). Device events are one chunk each.
std::vector<std::string> OutLinesBetween(const std::string& trace, const std::string& from,
                                         const std::string& to, size_t skipFrom = 0) {
  const std::vector<std::string> lines = Lines(trace);
  std::vector<std::string> outs;
  size_t at = 0;
  for (size_t seen = 0; at < lines.size(); ++at) {
    if (lines[at] == from && seen++ == skipFrom) break;
  }
  for (++at; at < lines.size() && lines[at].rfind(to, 0) != 0; ++at) {
    if (lines[at].rfind("out ", 0) == 0) outs.push_back(lines[at]);
  }
  return outs;
}

size_t Count(const std::vector<std::string>& lines, const std::string& wanted) {
  size_t n = 0;
  for (const auto& line : lines) n += line == wanted;
  return n;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// What the read-chunk answers (41) in the trace carry, in order: the data chunks, and the
// digest of the end record that follows them.
struct Copy {
  std::vector<uint8_t> data;
  std::vector<uint8_t> digest;  // empty without an end record
};

Copy CopiedFile(const std::string& trace) {
  constexpr size_t kHead = 4 + 2 + 4;      // client id, method, result
  constexpr size_t kChunk = 200000;
  constexpr size_t kData = kHead + 9;      // transfer id (8), kind (1), then the data
  Copy copy;
  const std::vector<std::string> lines = Lines(trace);
  for (size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].rfind("in 01000000 2900 ", 0) != 0) continue;
    std::string hex;
    for (size_t next = at + 1; next < lines.size() && lines[next].rfind("out ", 0) == 0; ++next) hex += lines[next].substr(4);
    const std::vector<uint8_t> answer = Bytes(hex);
    if (answer.size() < kData + kChunk + 4) continue;
    const uint8_t kind = answer[kHead + 8];
    if (kind != 0) {
      copy.digest.assign(answer.begin() + kData, answer.begin() + kData + SHA256::kDigestSize);
      break;
    }
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(answer[kData + kChunk + i]) << (8 * i);
    copy.data.insert(copy.data.end(), answer.begin() + kData, answer.begin() + kData + std::min<size_t>(size, kChunk));
  }
  return copy;
}

std::vector<uint8_t> Sha256Of(const std::vector<uint8_t>& bytes) {
  SHA256 hash;
  std::vector<uint8_t> digest(SHA256::kDigestSize);
  if (!hash.Update(bytes.data(), static_cast<uint32_t>(bytes.size())) || !hash.Finish(digest.data())) digest.clear();
  return digest;
}

constexpr uint32_t kFootSwitch = 0x18440911, kMicrophone = 0x0e740911, kRecorder = 0x08340911;

TEST(EngineHostDoubleHop, DevicesFilesAndReconnectThroughTheMiddleLayer) {
  DoubleHop hop;
  ASSERT_TRUE(hop.Ready());
  std::vector<uint8_t> file(450000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  ASSERT_TRUE(hop.Share().Write(L"DICT0001.DS2", file));
  const std::wstring sessions = enginehosttest::SessionFolder();
  hop.Start({enginehosttest::ReadTextFile(sessions + L"double-hop-far-end.session"),
             enginehosttest::ReadTextFile(sessions + L"double-hop-middle.session")});
  hop.Finish(240000);
  const std::string& b = hop.Middle().out;
  ASSERT_EQ(hop.Middle().exitCode, 0u) << b << hop.Middle().err;
  EXPECT_EQ(hop.FarEnd().exitCode, 0u) << hop.FarEnd().out << hop.FarEnd().err;

  const std::string open = "in 01000000 2600 00000000 00000000 02000000";
  const std::string activate = "in 01000000 0300 00000000";
  EXPECT_EQ(AnswerAfter(b, activate, "0300"), "out 01000000030000000000") << b;
  const std::vector<std::string> opened = OutLinesBetween(b, open, "session-change 4");
  ASSERT_FALSE(opened.empty()) << b;
  EXPECT_EQ(opened.front(), "out 01000000260000000000");
  // The foot switch, plugged first, arrives first.
  std::vector<std::string> arrivals;
  for (const auto& line : opened) {
    if (line.size() > 4 + 2 * 30 && line.substr(4 + 2 * 18, 8) == "03000000" && line.substr(4 + 2 * 22, 2) == "28") arrivals.push_back(line);
  }
  ASSERT_FALSE(arrivals.empty()) << b;
  EXPECT_EQ(arrivals.front(), EventLine(256, kFootSwitch, 3, 40, 0));
  for (uint64_t message : {3u, 12u, 13u, 2u}) {
    EXPECT_EQ(Count(opened, EventLine(256, kFootSwitch, 1, message, 0)), 1u) << message;
  }
  EXPECT_EQ(AnswerAfter(b, "in 01000000 1500 00000000", "1500"), "out 01000000150003000000");

  const std::string listHex = JoinedHex(OutLinesAfter(b, "in 01000000 2700 11093408 11093408 0100000000000000"));
  EXPECT_NE(listHex.find(Hex({'D', 0, 'I', 0, 'C', 0, 'T', 0, '0', 0, '0', 0, '0', 0, '1', 0})), std::string::npos);
  const Copy copy = CopiedFile(b);
  EXPECT_EQ(copy.data, file) << "the copy holds the file's bytes";
  EXPECT_EQ(copy.digest, Sha256Of(file)) << "the end record's SHA-256 is the file's";

  // The disconnect: one 41 per device, then 21 answers 0 and an open 44.
  const std::vector<std::string> disconnected = OutLinesBetween(b, "session-change 4", "in 01000000 1500 00000000", 0);
  for (const auto& [instance, id] : std::vector<std::pair<uint32_t, uint32_t>>{{256, kFootSwitch}, {257, kMicrophone}, {258, kRecorder}}) {
    EXPECT_EQ(Count(disconnected, EventLine(instance, id, 3, 41, 0)), 1u) << instance;
  }
  EXPECT_EQ(OutLinesBetween(b, "in 01000000 1500 00000000", "in 01000000 2600 00000000 00000000 02000000", 1).front(),
            "out 01000000150000000000");
  const std::vector<std::string> reopenedAnswer = OutLinesBetween(b, open, "session-change 3", 1);
  ASSERT_FALSE(reopenedAnswer.empty());
  EXPECT_EQ(reopenedAnswer.front(), "out 0100000026002c000000");

  // The reconnect: the dispatcher started anew, 40 and 5 per device, (0, 0, 10) once.
  const std::string record = hop.Record();
  EXPECT_TRUE(HasLine(record, "stop")) << record;
  EXPECT_NE(record.rfind("start WTS2 channel 2"), record.find("start WTS2 channel 2")) << record;
  // Up to the end: the release's last event may be written after the next line has begun.
  const std::vector<std::string> reconnected =
      OutLinesBetween(b, "session-change 3", "signal DoubleHop_" + hop.Names().at("FAR_END") + "_done");
  for (const auto& [instance, id] : std::vector<std::pair<uint32_t, uint32_t>>{{256, kFootSwitch}, {257, kMicrophone}, {258, kRecorder}}) {
    EXPECT_GE(Count(reconnected, EventLine(instance, id, 3, 40, 0)), 1u) << instance;
  }
  // A answers its drive-redirection path for every device; the far side gets B's own text
  // (none is configured here), not the share it leads to.
  for (const auto& [instance, id] : std::vector<std::pair<uint32_t, uint32_t>>{{256, kFootSwitch}, {257, kMicrophone}, {258, kRecorder}}) {
    EXPECT_EQ(Count(reconnected, EventLine(instance, id, 5, 0, 0, kTextReplacesParam1)), 1u) << instance;
  }
  EXPECT_EQ(JoinedHex(reconnected).find(Hex({'t', 's', 'c', 'l', 'i', 'e', 'n', 't'})), std::string::npos);
  EXPECT_EQ(Count(reconnected, EventLine(0, 0, 10, 0, 0)), 1u);
  for (uint64_t message : {3u, 12u, 13u, 2u}) {
    EXPECT_EQ(Count(reconnected, EventLine(256, kFootSwitch, 1, message, 0)), 1u) << message;
  }
  // The second disconnect: exactly one 41 per device.
  const std::vector<std::string> second = OutLinesBetween(b, "session-change 4", "signal", 1);
  for (const auto& [instance, id] : std::vector<std::pair<uint32_t, uint32_t>>{{256, kFootSwitch}, {257, kMicrophone}, {258, kRecorder}}) {
    EXPECT_EQ(Count(second, EventLine(instance, id, 3, 41, 0)), 1u) << instance;
  }
}

}  // namespace
