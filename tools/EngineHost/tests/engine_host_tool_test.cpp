// EngineHost.exe as people run it: a script file in, the trace on standard output, the exit
// code for the outcome. Runs the real plug-in from the same folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "EngineHost/EngineHost.h"
#include "EngineHost/testing/HostProcess.h"

#include <fstream>
#include <string>

namespace {

using enginehosttest::BinFolder;
using enginehosttest::HostOutcome;
using enginehosttest::RunEngineHost;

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostOutcome run = RunEngineHost(c.arguments);
    EXPECT_EQ(c.exitCode, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
  }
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
}

}  // namespace
