// EngineHost.exe as people run it: a script file in, the trace on standard output, the exit
// code for the outcome. Runs the real plug-in from the same folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

struct Outcome {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

// Reads one pipe to its end on a thread of its own, so neither pipe can fill up and stall.
DWORD WINAPI Drain(void* parameter) {
  auto* args = static_cast<std::pair<HANDLE, std::string*>*>(parameter);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(args->first, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    args->second->append(buffer, got);
  }
  return 0;
}

Outcome RunTool(const std::wstring& arguments) {
  Outcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return outcome;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring commandLine = L"\"" + BinFolder() + L"EngineHost.exe\" " + arguments;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    CloseHandle(outRead);
    CloseHandle(errRead);
    return outcome;
  }
  std::pair<HANDLE, std::string*> outArgs{outRead, &outcome.out}, errArgs{errRead, &outcome.err};
  HANDLE readers[2] = {CreateThread(nullptr, 0, Drain, &outArgs, 0, nullptr),
                       CreateThread(nullptr, 0, Drain, &errArgs, 0, nullptr)};
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
  WaitForMultipleObjects(2, readers, TRUE, 10000);
  GetExitCodeProcess(process.hProcess, &outcome.exitCode);
  CloseHandle(readers[0]);
  CloseHandle(readers[1]);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return outcome;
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
  Outcome run = RunTool(WriteScript(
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
  Outcome run = RunTool(WriteScript("in 05000000 9701 00000000\n") + L" --max-write 8");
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
    Outcome run = RunTool(c.arguments);
    EXPECT_EQ(c.exitCode, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
  }
}

}  // namespace
