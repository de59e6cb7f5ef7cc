// Test support: runs EngineHost.exe as a separate process, as people run it, and collects what
// it prints; several hosts may run side by side (RunningHost, ScriptedHost). Header-only; used by the tool's own tests and the end-to-end tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "kvxusblb/testing/ProcessStart.h"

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

// EngineHost.exe started with the arguments and left running, so that several hosts can run side
// by side; standard input is NUL (a pipe there would keep a Wine process waiting), the outputs
// are collected by threads of their own until the host ends.
class RunningHost {
 public:
  explicit RunningHost(const std::wstring& arguments, HostOutput output = HostOutput::Collect) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE outWrite = nullptr, errWrite = nullptr;
    if (!CreatePipe(&m_outRead, &outWrite, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe failed";
      return;
    }
    if (!CreatePipe(&m_errRead, &errWrite, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe failed";
      CloseHandle(outWrite);
      return;
    }
    SetHandleInformation(m_outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = output == HostOutput::Collect ? outWrite : nul;
    startup.hStdError = errWrite;
    std::wstring commandLine = L"\"" + BinFolder() + L"EngineHost.exe\" " + arguments;
    BOOL started = kvxtest::StartTestProcess(nullptr, &commandLine[0], TRUE, 0, nullptr, nullptr,
                                             &startup, &m_process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
      ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
      m_process = PROCESS_INFORMATION{};
      return;
    }
    m_outReader = {m_outRead, m_process.hProcess, &m_outcome.out};
    m_errReader = {m_errRead, m_process.hProcess, &m_outcome.err};
    m_readers[0] = CreateThread(nullptr, 0, detail::DrainPipe, &m_outReader, 0, nullptr);
    m_readers[1] = CreateThread(nullptr, 0, detail::DrainPipe, &m_errReader, 0, nullptr);
  }

  // A host not finished yet is finished now.
  ~RunningHost() {
    if (m_process.hProcess) Finish();
    if (m_outRead) CloseHandle(m_outRead);
    if (m_errRead) CloseHandle(m_errRead);
  }

  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  bool Started() const { return m_process.hProcess != nullptr; }
  DWORD ProcessId() const { return m_process.dwProcessId; }
  // Signalled once the host has ended; null before it started and after Finish.
  HANDLE Process() const { return m_process.hProcess; }

  // Waits up to timeoutMs for the host to end (a host still running then is a failure and is
  // ended) and returns what it printed and its exit code. Once only.
  HostOutcome Finish(DWORD timeoutMs = 60000) {
    if (!m_process.hProcess) return m_outcome;
    const bool ended = WaitForSingleObject(m_process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(m_process.hProcess, 0xFFFFFFFF);
    // The readers use the outcome's strings: they must have ended before it is returned.
    WaitForMultipleObjects(2, m_readers, TRUE, INFINITE);
    if (!ended) {
      ADD_FAILURE() << "EngineHost.exe did not end within " << timeoutMs
                    << " ms; the end of what it printed:\n"
                    << Tail(m_outcome.out) << "\n-- and on its error stream:\n"
                    << Tail(m_outcome.err);
    }
    GetExitCodeProcess(m_process.hProcess, &m_outcome.exitCode);
    CloseHandle(m_readers[0]);
    CloseHandle(m_readers[1]);
    CloseHandle(m_process.hProcess);
    CloseHandle(m_process.hThread);
    m_process = PROCESS_INFORMATION{};
    return m_outcome;
  }

 private:
  static std::string Tail(const std::string& text) {
    constexpr size_t kShown = 2000;
    return text.size() <= kShown ? text : "..." + text.substr(text.size() - kShown);
  }

  HANDLE m_outRead = nullptr;
  HANDLE m_errRead = nullptr;
  PROCESS_INFORMATION m_process{};
  HostOutcome m_outcome;
  detail::PipeReader m_outReader{};
  detail::PipeReader m_errReader{};
  HANDLE m_readers[2] = {nullptr, nullptr};
};

// Runs EngineHost.exe with the arguments and waits for it (up to 60 s).
inline HostOutcome RunEngineHost(const std::wstring& arguments,
                                 HostOutput output = HostOutput::Collect) {
  RunningHost host(arguments, output);
  return host.Finish();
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

// A host started on a script of its own and left running; `pluginArgument` chooses the plug-in
// (empty: the production DLL next to the host, SimPluginArgument(): the simulated-bus build).
class ScriptedHost {
 public:
  ScriptedHost(const std::string& script, const std::wstring& pluginArgument)
      : m_file(script), m_host(m_file.Argument() + L" " + pluginArgument) {}
  RunningHost& Host() { return m_host; }
  HostOutcome Finish(DWORD timeoutMs = 60000) { return m_host.Finish(timeoutMs); }

 private:
  ScriptFile m_file;
  RunningHost m_host;
};

// Starts `script` through the simulated-bus build of the plug-in without waiting for it.
inline std::unique_ptr<ScriptedHost> StartSimSession(const std::string& script) {
  return std::make_unique<ScriptedHost>(script, SimPluginArgument());
}

}  // namespace enginehosttest
