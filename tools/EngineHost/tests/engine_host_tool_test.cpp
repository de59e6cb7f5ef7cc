// EngineHost.exe as people run it: a script file in, the trace on standard output, the exit
// code for the outcome. Runs the real plug-in from the same folder.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
