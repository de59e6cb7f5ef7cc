// Test support: EngineHost.exe in its far-end mode, with its control pipe in the test's hands,
// and the session side's connections to the channels it serves. Header-only.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "EngineHost/FarEndControl.h"
#include "EngineHost/testing/HostProcess.h"

namespace enginehosttest {

// A client of a message-mode pipe (a far end's control pipe or one of its channel pipes): one
// Write is one message, one Read one message, reads bounded in time.
class MessagePipe {
 public:
  // Connects, trying again while the pipe does not exist yet or is busy, until timeoutMs
  // passed or `giveUp` (when given) is signalled. Null when it did not connect.
  static std::unique_ptr<MessagePipe> Connect(const std::wstring& name, DWORD timeoutMs = 30000,
                                              HANDLE giveUp = nullptr) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
      HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
        return std::unique_ptr<MessagePipe>(new MessagePipe(pipe));
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) return nullptr;
      if (GetTickCount64() >= deadline) return nullptr;
      if (giveUp && WaitForSingleObject(giveUp, 0) == WAIT_OBJECT_0) return nullptr;
      Sleep(20);
    }
  }

  ~MessagePipe() {
    CloseHandle(m_pipe);
    CloseHandle(m_event);
  }
  MessagePipe(const MessagePipe&) = delete;
  MessagePipe& operator=(const MessagePipe&) = delete;

  bool Write(const std::vector<uint8_t>& message) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_event;
    DWORD written = 0;
    if (!WriteFile(m_pipe, message.data(), static_cast<DWORD>(message.size()), nullptr,
                   &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    return GetOverlappedResult(m_pipe, &overlapped, &written, TRUE) && written == message.size();
  }
  bool Write(const std::string& text) { return Write(std::vector<uint8_t>(text.begin(), text.end())); }

  // The next message; none when nothing came within timeoutMs or the pipe broke (Broken()).
  std::optional<std::vector<uint8_t>> Read(DWORD timeoutMs) {
    std::vector<uint8_t> message;
    std::vector<uint8_t> buffer(70000);
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = m_event;
      ResetEvent(m_event);
      DWORD got = 0;
      if (!ReadFile(m_pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                    &overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
          m_broken = true;
          return std::nullopt;
        }
      }
      if (WaitForSingleObject(m_event, timeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(m_pipe, &overlapped);
        GetOverlappedResult(m_pipe, &overlapped, &got, TRUE);
        return std::nullopt;
      }
      const BOOL done = GetOverlappedResult(m_pipe, &overlapped, &got, TRUE);
      if (!done && GetLastError() != ERROR_MORE_DATA) {
        m_broken = true;
        return std::nullopt;
      }
      message.insert(message.end(), buffer.begin(), buffer.begin() + got);
      if (done) return message;
    }
  }

  // Reads until a message starting with `prefix` came (skipping others) or timeoutMs passed.
  std::optional<std::vector<uint8_t>> ReadStartingWith(const std::vector<uint8_t>& prefix,
                                                       DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return std::nullopt;
      std::optional<std::vector<uint8_t>> message = Read(static_cast<DWORD>(deadline - now));
      if (!message) return std::nullopt;
      if (message->size() >= prefix.size() &&
          std::equal(prefix.begin(), prefix.end(), message->begin())) {
        return message;
      }
    }
  }

  // Whether a read found the pipe broken (the server closed or dropped it).
  bool Broken() const { return m_broken; }

 private:
  explicit MessagePipe(HANDLE pipe)
      : m_pipe(pipe), m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  HANDLE m_pipe;
  HANDLE m_event;
  bool m_broken = false;
};

// A far-end name of this test and process, so the pipes of parallel tests never meet.
inline std::wstring FarEndNameOfThisTest() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test ? test->name() : "test") + "_" +
                     std::to_string(GetCurrentProcessId());
  std::wstring wide(name.begin(), name.end());
  for (auto& c : wide) {
    if (!iswalnum(c) && c != L'_') c = L'_';
  }
  return wide.substr(0, 64);
}

// EngineHost.exe --far-end NAME with the simulated-bus plug-in (and further arguments), its
// control pipe connected once the host serves its channel.
class FarEndHost {
 public:
  explicit FarEndHost(const std::wstring& name, const std::wstring& arguments = std::wstring())
      : m_name(name),
        m_host(L"--far-end " + name + L" " + SimPluginArgument() + L" " + arguments) {
    if (!m_host.Started()) return;
    m_control = MessagePipe::Connect(enginehost::FarEndControlPipeName(name), 60000,
                                     m_host.Process());
    if (!m_control) ADD_FAILURE() << "the far end's control pipe did not appear";
  }
  FarEndHost(const FarEndHost&) = delete;
  FarEndHost& operator=(const FarEndHost&) = delete;

  bool Controlled() const { return m_control != nullptr; }
  const std::wstring& Name() const { return m_name; }

  // One control line and its answer: "ok" or "error: <text>", then the lines it printed;
  // "(no answer)" when none came.
  std::string Control(const std::string& line, DWORD timeoutMs = 30000) {
    if (!m_control || !m_control->Write(line)) return "(not sent)";
    std::optional<std::vector<uint8_t>> answer = m_control->Read(timeoutMs);
    return answer ? std::string(answer->begin(), answer->end()) : "(no answer)";
  }

  // A connection of the session side to the channel pipe of `channel`.
  std::unique_ptr<MessagePipe> ConnectChannel(const char* channel = "KvxCtr2",
                                              DWORD timeoutMs = 5000) {
    return MessagePipe::Connect(ChannelTransport::ChannelPipeName(m_name, channel), timeoutMs,
                                m_host.Process());
  }

  // Closes the control pipe, which ends the far end, and waits for it.
  HostOutcome Finish(DWORD timeoutMs = 60000) {
    m_control.reset();
    return m_host.Finish(timeoutMs);
  }

 private:
  std::wstring m_name;
  RunningHost m_host;
  std::unique_ptr<MessagePipe> m_control;
};

// A far end named after the running test.
inline std::unique_ptr<FarEndHost> StartFarEnd(const std::wstring& arguments = std::wstring()) {
  return std::make_unique<FarEndHost>(FarEndNameOfThisTest(), arguments);
}

}  // namespace enginehosttest
