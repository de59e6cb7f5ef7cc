// Test helpers around the dispatcher stand-in: its folder, starting it in a process of its own,
// stopping it (and leftovers of earlier runs) by the request-shutdown events, a far end for the
// stand-in's channel and a pipe client that speaks as the server library does.
//
// The stand-in's named objects are machine-wide in the prefix: tests that use these helpers take
// the CTest RESOURCE_LOCK kvx_dispatcher_objects.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvxusblb/testing/ProcessStart.h"

#include "ChannelTransport/FarEndNames.h"
#include "CommonLib/ChannelTable.h"
#include "CommonLib/Overlapped.h"

namespace dispatchertest {

using Bytes = std::vector<uint8_t>;

inline std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The folder the tests name as dispatcher folder.
inline std::wstring StandInFolder() { return BinFolder() + L"standins\\dispatcher\\"; }

inline bool MutexExists(const wchar_t* name) {
  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
  if (mutex == nullptr) return false;
  ::CloseHandle(mutex);
  return true;
}

inline bool WaitUntil(DWORD timeoutMs, bool (*condition)(const void*), const void* context) {
  for (DWORD waited = 0;; waited += 20) {
    if (condition(context)) return true;
    if (waited >= timeoutMs) return false;
    ::Sleep(20);
  }
}

// Asks the dispatchers of both channel entries to end, waits until their mutexes are gone and
// clears the request events again, so that the next stand-in does not end at once.
inline bool StopDispatchers(DWORD timeoutMs = 10000) {
  const RemoteChannelId entries[] = {RemoteChannelId::FirstChannel, RemoteChannelId::SecondChannel};
  HANDLE requests[2] = {};
  for (int i = 0; i < 2; ++i) {
    requests[i] = ::CreateEventW(nullptr, TRUE, FALSE, RemoteChannelTable::Get(entries[i]).RequestShutdownEvent);
    if (requests[i] != nullptr) ::SetEvent(requests[i]);
  }
  bool gone = WaitUntil(timeoutMs, [](const void*) {
    return !MutexExists(RemoteChannelTable::Get(RemoteChannelId::FirstChannel).SingleInstanceMutexName) &&
           !MutexExists(RemoteChannelTable::Get(RemoteChannelId::SecondChannel).SingleInstanceMutexName);
  }, nullptr);
  for (HANDLE request : requests) {
    if (request == nullptr) continue;
    ::ResetEvent(request);
    ::CloseHandle(request);
  }
  return gone;
}

// The stand-in in a process of its own; standard streams on NUL.
class StandInProcess {
 public:
  StandInProcess() = default;
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;
  ~StandInProcess() {
    if (m_process.hProcess == nullptr) return;
    StopDispatchers();
    if (::WaitForSingleObject(m_process.hProcess, 10000) != WAIT_OBJECT_0) {
      ::TerminateProcess(m_process.hProcess, 99);
    }
    ::CloseHandle(m_process.hProcess);
    ::CloseHandle(m_process.hThread);
  }

  bool Start(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    std::wstring commandLine = L"\"" + StandInFolder() + L"KVXDispatcherS.EXE\" " + arguments;
    const BOOL started = kvxtest::StartTestProcess(nullptr, &commandLine[0], TRUE, 0, nullptr,
                                                   nullptr, &startup, &m_process);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (!started) m_process = PROCESS_INFORMATION{};
    return started != FALSE;
  }

  // The exit code once the process ended within the time, else none.
  std::optional<DWORD> WaitForExit(DWORD timeoutMs) {
    if (m_process.hProcess == nullptr ||
        ::WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(m_process.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION m_process{};
};

// A read that gives up after a time: a waitable timer is its interrupt event.
inline Overlapped::ReadResult ReadWithin(HANDLE pipe, Bytes& message, DWORD timeoutMs,
                                         uint32_t bufferSize = 210000) {
  message.assign(bufferSize, 0);
  HANDLE timer = ::CreateWaitableTimerW(nullptr, TRUE, nullptr);
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(timeoutMs) * 10000;
  ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
  Overlapped::ReadResult result = Overlapped::Read(pipe, message.data(), bufferSize, {timer});
  ::CloseHandle(timer);
  message.resize(result.numberOfBytesRead);
  return result;
}

// One whole message within the time, else none.
inline std::optional<Bytes> ReadMessage(HANDLE pipe, DWORD timeoutMs) {
  Bytes message;
  const Overlapped::ReadResult result = ReadWithin(pipe, message, timeoutMs);
  if (result.interrupted || result.error != 0) return std::nullopt;
  return message;
}

// The far end of one channel: a message-mode pipe server named as the stand-ins expect.
class TestFarEnd {
 public:
  TestFarEnd(const std::wstring& farEnd, const char* channelName)
      : m_name(ChannelTransport::ChannelPipeName(farEnd, channelName)) {
    Serve();
  }
  ~TestFarEnd() { Close(); }
  TestFarEnd(const TestFarEnd&) = delete;
  TestFarEnd& operator=(const TestFarEnd&) = delete;

  // Waits for the stand-in to connect.
  bool Accept(DWORD timeoutMs) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool connected = ::ConnectNamedPipe(m_pipe, &overlapped) != FALSE;
    DWORD code = connected ? 0 : ::GetLastError();
    if (code == ERROR_IO_PENDING) {
      if (::WaitForSingleObject(overlapped.hEvent, timeoutMs) == WAIT_OBJECT_0) {
        DWORD ignored = 0;
        code = ::GetOverlappedResult(m_pipe, &overlapped, &ignored, FALSE) ? 0 : ::GetLastError();
      } else {
        ::CancelIoEx(m_pipe, &overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(m_pipe, &overlapped, &ignored, TRUE);
      }
    }
    ::CloseHandle(overlapped.hEvent);
    return code == 0 || code == ERROR_PIPE_CONNECTED;
  }

  std::optional<Bytes> Read(DWORD timeoutMs) { return ReadMessage(m_pipe, timeoutMs); }
  bool Write(const Bytes& message) {
    return Overlapped::Write(m_pipe, message.data(), static_cast<uint32_t>(message.size()), 5000) == 0;
  }

  // The channel dropped: the connection breaks and the channel is served anew.
  void Drop() {
    Close();
    Serve();
  }

  const std::wstring& Name() const { return m_name; }

 private:
  void Serve() {
    m_pipe = ::CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536,
                                65536, 0, nullptr);
  }
  void Close() {
    if (m_pipe == INVALID_HANDLE_VALUE) return;
    ::DisconnectNamedPipe(m_pipe);
    ::CloseHandle(m_pipe);
    m_pipe = INVALID_HANDLE_VALUE;
  }

  std::wstring m_name;
  HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

// What the server library's dispatcher client does with the stand-in's pipe.
class TestPipeClient {
 public:
  ~TestPipeClient() {
    if (m_pipe != INVALID_HANDLE_VALUE) ::CloseHandle(m_pipe);
  }

  bool Connect(const std::wstring& pipeName, DWORD timeoutMs) {
    for (DWORD waited = 0; waited <= timeoutMs; waited += 50) {
      m_pipe = ::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
      if (m_pipe != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        return ::SetNamedPipeHandleState(m_pipe, &mode, nullptr, nullptr) != FALSE;
      }
      ::Sleep(50);
    }
    return false;
  }

  bool Write(const Bytes& message) {
    return Overlapped::Write(m_pipe, message.data(), static_cast<uint32_t>(message.size()), 5000) == 0;
  }
  std::optional<Bytes> Read(DWORD timeoutMs) { return ReadMessage(m_pipe, timeoutMs); }
  Overlapped::ReadResult ReadRaw(Bytes& message, DWORD timeoutMs) {
    return ReadWithin(m_pipe, message, timeoutMs);
  }
  HANDLE Handle() const { return m_pipe; }

 private:
  HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

}  // namespace dispatchertest
