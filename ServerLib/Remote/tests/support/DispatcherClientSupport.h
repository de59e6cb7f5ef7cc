// Test support for the dispatcher client: a recording owner, byte helpers and the session the
// dispatcher stand-in sees (far end, session id 3, its switches and record file).
//
// The dispatcher's named objects are machine-wide in the prefix: tests that use these helpers
// take the CTest RESOURCE_LOCK kvx_dispatcher_objects.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChannelTransport/FarEndNames.h"
#include "DispatcherStandIn/testing/StandInSession.h"
#include "ServerLib/RedirectionServerExpansion.h"
#include "ServerLib/Remote/DispatcherClient.h"
#include "kvxusblb/testing/HexBytes.h"

namespace kvxtest {

using Bytes = std::vector<uint8_t>;


inline std::string HexOf(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

inline bool StartsWith(const Bytes& message, const Bytes& prefix) {
  return message.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), message.begin());
}

// The owner of a dispatcher client: keeps every message it is handed.
class RecordingOwner : public IDispatcherClientOwner {
 public:
  void ProcessMessageFromRemoteClient(const uint8_t* message, uint32_t length) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.emplace_back(message, message + length);
    m_arrived.notify_all();
  }

  std::vector<Bytes> Messages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
  }

  // The first message starting with prefix among those from the index `from` on, waiting up
  // to timeoutMs for it.
  std::optional<Bytes> WaitFor(const Bytes& prefix, DWORD timeoutMs, size_t from = 0) {
    std::unique_lock<std::mutex> guard(m_lock);
    std::optional<Bytes> found;
    m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      for (size_t i = from; i < m_messages.size(); ++i) {
        if (StartsWith(m_messages[i], prefix)) {
          found = m_messages[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<Bytes> m_messages;
};

// An expansion whose dispatcher folder is `folder` (default: the stand-in's).
inline std::shared_ptr<RedirectionServerExpansion> ExpansionFor(
    const std::wstring& folder = dispatchertest::StandInFolder()) {
  auto expansion = std::make_shared<RedirectionServerExpansion>(nullptr, nullptr, false);
  expansion->SetDispatcherPath(folder);
  return expansion;
}

// Whether the named event exists and is set within the time.
inline bool WaitForEvent(const wchar_t* name, DWORD timeoutMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += 20) {
    HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event != nullptr) {
      const bool set = ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
      ::CloseHandle(event);
      if (set) return true;
    }
    ::Sleep(20);
  }
  return false;
}

// The environment a dispatcher stand-in started by the client inherits: far end, session id 3,
// its switches (with a record file of this session). Cleared again at the end.
class StandInSessionEnvironment {
 public:
  StandInSessionEnvironment(const std::wstring& farEnd, const std::wstring& switches) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    m_recordPath = std::wstring(temp) + L"kvx_dispatcher_client_" +
                   std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter) +
                   L".txt";
    ::DeleteFileW(m_recordPath.c_str());
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable,
                              farEnd.empty() ? nullptr : farEnd.c_str());
    ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, L"3");
    const std::wstring options = L"--record=" + m_recordPath + L" " + switches;
    ::SetEnvironmentVariableW(L"KVX_DISPATCHER_OPTIONS", options.c_str());
  }
  ~StandInSessionEnvironment() {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr);
    ::SetEnvironmentVariableW(ChannelTransport::kSessionIdVariable, nullptr);
    ::SetEnvironmentVariableW(L"KVX_DISPATCHER_OPTIONS", nullptr);
    ::DeleteFileW(m_recordPath.c_str());
  }

  // The stand-in's record lines so far.
  std::vector<std::string> Record() const {
    std::ifstream file(std::string(m_recordPath.begin(), m_recordPath.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // The record lines that start with `word`.
  std::vector<std::string> RecordLines(const std::string& word) const {
    std::vector<std::string> found;
    for (const std::string& line : Record()) {
      if (line.rfind(word, 0) == 0) found.push_back(line);
    }
    return found;
  }

 private:
  std::wstring m_recordPath;
};

}  // namespace kvxtest
