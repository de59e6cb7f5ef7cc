// EngineHost.exe as people run it: a script file in, the trace on standard output, the exit
// code for the outcome. Runs the real plug-in from the same folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "EngineHost/EngineHost.h"
#include "EngineHost/testing/HostProcess.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using enginehosttest::BinFolder;
using enginehosttest::HostOutcome;
using enginehosttest::HostOutput;
using enginehosttest::RunEngineHost;

// Remote client 1 opens its HID manager; then it asks for a chunk of a copy it never opened,
// which is answered with the full fixed-size read-chunk record (kind "error"): 200,023 bytes.
constexpr char kOpenManager[] = "in 01000000 0100 00000000 00000000";
constexpr char kReadChunkOfNoCopy[] = "in 01000000 2900 00000000 0300000000000000";
constexpr size_t kReadChunkAnswerSize = 200023;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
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

std::string JoinedHex(const std::vector<std::string>& outs) {
  std::string hex;
  for (const auto& out : outs) hex += out.substr(4);
  return hex;
}

class EngineHostTool : public ::testing::Test {
 protected:
  std::wstring WriteScript(const std::string& text) {
    wchar_t folder[MAX_PATH] = {}, file[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"ses", 0, file);
    std::ofstream(file, std::ios::binary) << text;
    scripts_.push_back(file);
    return L"--script \"" + std::wstring(file) + L"\"";
  }
  void TearDown() override {
    for (const auto& s : scripts_) DeleteFileW(s.c_str());
  }
  std::vector<std::wstring> scripts_;
};

TEST_F(EngineHostTool, ReplaysAScriptAndPrintsEveryChunkInOrder) {
  HostOutcome run = RunEngineHost(WriteScript(
      "# hello\n"
      "in 00000000 0000 01000000\n"
      "\n"
      "in 05000000 9701 00000000\n"
      "in 2a\n"
      "wait 20\n"
      "close\n"));
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ(
      "# hello\n"
      "in 00000000 0000 01000000\n"
      "out 000000000100010000000001000000\n"
      "in 05000000 9701 00000000\n"
      "out 0500000090010a00000097010000000005000000\n"
      "in 2a\n"
      "wait 20\n"
      "close\n",
      run.out);
}

TEST_F(EngineHostTool, WritesChunksOfTheMaximumWriteSizeAsked) {
  HostOutcome run = RunEngineHost(WriteScript("in 05000000 9701 00000000\n") + L" --max-write 8");
  EXPECT_EQ(0u, run.exitCode) << run.err;
  EXPECT_EQ(
      "in 05000000 9701 00000000\n"
      "out 0500000090010a\n"
      "out 00000097010000\n"
      "out 000005000000\n",
      run.out);
}

TEST_F(EngineHostTool, FailuresHaveTheirExitCodesAndReasons) {
  struct Case {
    const char* name;
    std::wstring arguments;
    DWORD exitCode;
    const char* reason;
  } cases[] = {
      {"unknown line", WriteScript("in 2a\nplay 1\n"), 1, "line 2: unknown command 'play'"},
      {"failing line", WriteScript("wait x\n"), 1, "line 1: wait: expects the time"},
      {"no script", L"--max-write 8", 2, "--script FILE is required"},
      {"missing script", L"--script nothere.session", 2, "cannot read the script"},
      {"bad write size", WriteScript("in 2a\n") + L" --max-write 70000", 2, "--max-write"},
      {"refused write size", WriteScript("in 2a\n") + L" --max-write 1", 3, "DriverOpen returned"},
      {"no plug-in", WriteScript("in 2a\n") + L" --plugin nothere.dll", 3, "cannot load"},
      {"holder without its event", L"--hold-command-mutex 10", 2, "needs --ready-event NAME"},
      {"holder time", L"--hold-command-mutex 1s --ready-event x", 2,
       "--hold-command-mutex expects a time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostOutcome run = RunEngineHost(c.arguments);
    EXPECT_EQ(c.exitCode, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
  }
}

// An answer of more chunks than any fixed number of polls: with MaximumWriteSize 2 each chunk
// carries one byte, so the read-chunk answer takes 200,023 polls that all write something.
TEST_F(EngineHostTool, AnAnswerOfOneByteChunksCompletesHoweverManyPollsItTakes) {
  const std::string script = std::string(kOpenManager) + "\n" + kReadChunkOfNoCopy + "\n";
  HostOutcome whole = RunEngineHost(WriteScript(script));
  HostOutcome byBytes = RunEngineHost(WriteScript(script) + L" --max-write 2");
  ASSERT_EQ(0u, whole.exitCode) << whole.err;
  ASSERT_EQ(0u, byBytes.exitCode) << byBytes.err;
  const std::vector<std::string> outs = OutLinesAfter(byBytes.out, kReadChunkOfNoCopy);
  EXPECT_EQ(kReadChunkAnswerSize, outs.size());
  const std::string expected = JoinedHex(OutLinesAfter(whole.out, kReadChunkOfNoCopy));
  EXPECT_EQ(2 * kReadChunkAnswerSize, expected.size());
  EXPECT_TRUE(expected == JoinedHex(outs)) << "the one-byte chunks join to another answer";
}

// The tool prints every chunk and keeps none: its working set after two thousand answers of
// 200 KB is about what it was after the first fifty. (The log records tests keep in memory
// grow up to their bound meanwhile, a few MB.)
TEST_F(EngineHostTool, KeepsItsWorkingSetFlatOverThousandsOfLargeAnswers) {
  std::string script = std::string(kOpenManager) + "\n";
  auto answers = [&script](int count) {
    for (int i = 0; i < count; ++i) script += std::string(kReadChunkOfNoCopy) + "\n";
  };
  answers(50);
  script += "working-set\n";
  answers(2000);
  script += "working-set\n";
  HostOutcome run = RunEngineHost(WriteScript(script), HostOutput::Discard);
  ASSERT_EQ(0u, run.exitCode) << run.err;
  std::vector<unsigned long long> peaks;
  for (const auto& line : Lines(run.err)) {
    unsigned long long workingSet = 0, peak = 0;
    if (std::sscanf(line.c_str(), "working-set %llu peak %llu", &workingSet, &peak) == 2) {
      peaks.push_back(peak);
    }
  }
  ASSERT_EQ(2u, peaks.size()) << run.err;
  EXPECT_LT(peaks[1], peaks[0] + 24ull * 1024 * 1024)
      << "grew from " << peaks[0] << " to " << peaks[1] << " bytes";
}

// With keepWritten off the host keeps no chunk and reuses one chunk's storage for the next;
// the observer must still see every chunk exactly once, in order, with the bytes a host that
// keeps them records.
TEST(EngineHostChunks, WithoutKeepingWrittenTheObserverSeesEveryChunkOnceAndNoneIsKept) {
  const std::vector<std::vector<uint8_t>> packets = {
      {0, 0, 0, 0, 0, 0, 1, 0, 0, 0},                   // handshake
      {5, 0, 0, 0, 0x97, 0x01, 0, 0, 0, 0},             // a request answered in a container
      {6, 0, 0, 0, 0x97, 0x01, 0, 0, 0, 0},
  };
  struct Run {
    std::vector<std::vector<uint8_t>> observed;
    std::vector<enginehost::WrittenChunk> kept;
    std::vector<uint16_t> reservations;
  };
  auto session = [&packets](bool keepWritten) {
    Run run;
    enginehost::EngineOptions options;
    options.keepWritten = keepWritten;
    options.maximumWriteSize = 4;  // chunks of 3 bytes, many per answer
    enginehost::EngineHost host(options);
    EXPECT_EQ(0, host.LoadPlugin(BinFolder() + L"XKVXNC2.dll")) << host.LoadError();
    EXPECT_EQ(0, host.Open());
    host.SetChunkObserver([&run](const enginehost::WrittenChunk& chunk) {
      run.observed.push_back(chunk.data);
    });
    for (const auto& packet : packets) {
      EXPECT_EQ(VD_STATUS_NO_DATA, host.DeliverAndDrain(packet));
    }
    run.kept = host.Written();
    run.reservations = host.Reservations();
    EXPECT_EQ(run.observed.size(), host.ChunksWritten());
    EXPECT_TRUE(host.Violations().empty());
    host.Close();
    return run;
  };
  const Run kept = session(true);
  const Run dropped = session(false);
  ASSERT_GT(kept.kept.size(), 6u);
  std::vector<std::vector<uint8_t>> keptBytes;
  for (const auto& chunk : kept.kept) keptBytes.push_back(chunk.data);
  EXPECT_EQ(keptBytes, kept.observed);
  EXPECT_EQ(keptBytes, dropped.observed);
  EXPECT_TRUE(dropped.kept.empty());
  EXPECT_EQ(kept.kept.size(), kept.reservations.size());
  EXPECT_TRUE(dropped.reservations.empty());
}

// Polls that get nothing written any more (here every reservation fails) end after the stall
// limit with the poll's status; once the engine takes chunks again, the answer goes out whole.
TEST(EngineHostChunks, PollingGivesUpOnlyWhenNothingIsWrittenForTheStallLimit) {
  enginehost::EngineOptions options;
  options.createIcaWindow = false;
  enginehost::EngineHost host(options);
  ASSERT_EQ(0, host.LoadPlugin(BinFolder() + L"XKVXNC2.dll")) << host.LoadError();
  ASSERT_EQ(0, host.Open());
  ASSERT_EQ(VD_STATUS_SUCCESS, host.Deliver({5, 0, 0, 0, 0x97, 0x01, 0, 0, 0, 0}));
  host.FailReserve(INT_MAX);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VD_STATUS_ERROR_RETRY, host.PollUntilNoData(std::chrono::milliseconds(300)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_TRUE(host.Written().empty());
  host.FailReserve(0);
  EXPECT_EQ(VD_STATUS_NO_DATA, host.PollUntilNoData());
  EXPECT_EQ(20u, host.WrittenBytes().size());  // {5, 400, 10, 407, 0, level 5}
  host.Close();
}

}  // namespace
