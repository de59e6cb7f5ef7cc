// Test support: runs EngineHost.exe as a separate process, as people run it, and collects what
// it prints. Header-only; used by the tool's own tests and the end-to-end tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

struct PipeReader {
  HANDLE pipe;
  HANDLE process;
  std::string* text;
};

// Reads one pipe on a thread of its own, so neither pipe can fill up and stall, until the host
// has ended and the pipe holds nothing more. It does not wait for the pipe's end: processes
// that Wine starts for the host (its desktop process) inherit the host's standard handles and
// keep the pipe open after the host is gone.
inline DWORD WINAPI DrainPipe(void* parameter) {
  auto* reader = static_cast<PipeReader*>(parameter);
  char buffer[4096];
  for (bool ended = false;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(reader->pipe, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      // Everything the host wrote before it ended is in the pipe by now.
      if (ended) break;
      ended = WaitForSingleObject(reader->process, 2) == WAIT_OBJECT_0;
      continue;
    }
    DWORD got = 0;
    if (!ReadFile(reader->pipe, buffer, available < sizeof(buffer) ? available : sizeof(buffer),
                  &got, nullptr)) {
      break;
    }
    reader->text->append(buffer, got);
  }
  return 0;
}

}  // namespace detail

// What becomes of the host's standard output: collected, or sent to NUL (for runs whose
// trace is too long to keep; standard error is collected either way).
enum class HostOutput { Collect, Discard };

// Runs EngineHost.exe with the arguments; standard input is NUL (a pipe there would keep a
// Wine process waiting), the outputs are collected.
inline HostOutcome RunEngineHost(const std::wstring& arguments,
                                 HostOutput output = HostOutput::Collect) {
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
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = output == HostOutput::Collect ? outWrite : nul;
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
  detail::PipeReader outReader{outRead, process.hProcess, &outcome.out};
  detail::PipeReader errReader{errRead, process.hProcess, &outcome.err};
  HANDLE readers[2] = {CreateThread(nullptr, 0, detail::DrainPipe, &outReader, 0, nullptr),
                       CreateThread(nullptr, 0, detail::DrainPipe, &errReader, 0, nullptr)};
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "EngineHost.exe did not end within 60 s";
    TerminateProcess(process.hProcess, 0xFFFFFFFF);
  }
  // The readers use the outcome's strings: they must have ended before it is returned.
  WaitForMultipleObjects(2, readers, TRUE, INFINITE);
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

// Runs `script` through the simulated-bus build of the plug-in.
inline HostOutcome RunSimSession(const std::string& script) {
  ScriptFile file(script);
  return RunEngineHost(file.Argument() + L" " + SimPluginArgument());
}

}  // namespace enginehosttest
