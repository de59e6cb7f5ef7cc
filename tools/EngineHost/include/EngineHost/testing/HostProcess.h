// Test support: runs EngineHost.exe as a separate process, as people run it, and collects what
// it prints. Header-only; used by the tool's own tests and the end-to-end tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

namespace enginehosttest {

// The folder of the running test program (the build's bin folder), with a trailing separator.
inline std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The --plugin argument for the simulated-bus build of the plug-in.
inline std::wstring SimPluginArgument() {
  return L"--plugin \"" + BinFolder() + L"sim\\XKVXNC2.DLL\"";
}

struct HostOutcome {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

namespace detail {

// Reads one pipe to its end on a thread of its own, so neither pipe can fill up and stall.
inline DWORD WINAPI DrainPipe(void* parameter) {
  auto* args = static_cast<std::pair<HANDLE, std::string*>*>(parameter);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(args->first, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    args->second->append(buffer, got);
  }
  return 0;
}

}  // namespace detail

// Runs EngineHost.exe with the arguments; standard input is NUL (a pipe there would keep a
// Wine process waiting), both outputs are collected.
inline HostOutcome RunEngineHost(const std::wstring& arguments) {
  HostOutcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return outcome;
  }
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    CloseHandle(outRead);
    CloseHandle(outWrite);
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
  HANDLE readers[2] = {CreateThread(nullptr, 0, detail::DrainPipe, &outArgs, 0, nullptr),
                       CreateThread(nullptr, 0, detail::DrainPipe, &errArgs, 0, nullptr)};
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

// A script in a temporary file, removed again with the object.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t name[MAX_PATH] = {};
    GetTempFileNameW(folder, L"kvx", 0, name);
    m_path = name;
    std::ofstream(m_path.c_str(), std::ios::binary) << text;
  }
  ~ScriptFile() { DeleteFileW(m_path.c_str()); }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  const std::wstring& Path() const { return m_path; }
  std::wstring Argument() const { return L"--script \"" + m_path + L"\""; }

 private:
  std::wstring m_path;
};

}  // namespace enginehosttest
