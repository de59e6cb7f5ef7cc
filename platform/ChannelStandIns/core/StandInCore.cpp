#include "StandInCore.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ChannelTransport/ChannelClient.h"
#include "CommonLib/CriticalSection.h"

namespace standin {
namespace {

constexpr uint32_t kWriteTimeoutMs = 5000;
constexpr DWORD kRealWrites = UINT32_MAX;

struct Entry {
  DWORD calls = 0;
  StandInCall last{};
  DWORD failure = 0;
  DWORD answer = 0;
};

struct InfoAnswer {
  DWORD value;
  DWORD bytes;
};

struct Channel {
  ScopedHandle2 pipe;
  std::string name;
};

struct State {
  CriticalSection lock;
  std::map<std::string, Entry> entries;
  std::map<DWORD, InfoAnswer> infoAnswers;
  DWORD handleAnswerSize = sizeof(HANDLE);
  DWORD writtenReport = kRealWrites;
  std::set<void*> buffers;
  DWORD allocations = 0;
  DWORD frees = 0;
  DWORD badFrees = 0;
  std::map<Channel*, std::shared_ptr<Channel>> channels;
  std::vector<uint8_t> written;
  std::set<HWND> windows;
};

State& TheState() {
  static State state;
  return state;
}

using Lock = std::lock_guard<CriticalSection>;

void* NewBuffer(State& state, const void* content, DWORD bytes) {
  // Never a null pointer, so a 0-byte answer still has a buffer to free.
  void* buffer = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
  if (!buffer) return nullptr;
  std::memcpy(buffer, content, bytes);
  state.buffers.insert(buffer);
  ++state.allocations;
  return buffer;
}

InfoAnswer DefaultInfoAnswer(DWORD infoClass, bool* known) {
  *known = true;
  if (infoClass == kStandInSessionIdClass) {
    std::optional<uint32_t> id = ChannelTransport::SessionIdFromEnvironment();
    return {id ? *id : kStandInDefaultSessionId, 4};
  }
  if (infoClass == kStandInProtocolTypeClass) return {2, 2};  // a remote desktop session
  *known = false;
  return {0, 0};
}

}  // namespace

StandInCall Call(uint64_t server, uint32_t session, int32_t infoClass, const char* name,
                 uint32_t length) {
  StandInCall call{};
  call.server = server;
  call.session = session;
  call.infoClass = infoClass;
  if (name) {
    for (size_t i = 0; i + 1 < sizeof call.name && name[i]; ++i) call.name[i] = name[i];
  }
  call.length = length;
  return call;
}

bool RecordCallAndFail(const char* entry, const StandInCall& call) {
  State& state = TheState();
  Lock lock(state.lock);
  Entry& record = state.entries[entry];
  ++record.calls;
  record.last = call;
  if (record.failure == 0) return false;
  ::SetLastError(record.failure);
  return true;
}

DWORD Answer(const char* entry) {
  State& state = TheState();
  Lock lock(state.lock);
  return state.entries[entry].answer;
}

bool AnswerInfo(DWORD infoClass, void** buffer, DWORD* bytes) {
  State& state = TheState();
  Lock lock(state.lock);
  bool known = true;
  auto set = state.infoAnswers.find(infoClass);
  InfoAnswer answer =
      set != state.infoAnswers.end() ? set->second : DefaultInfoAnswer(infoClass, &known);
  if (!known) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  uint8_t content[16] = {};
  for (int i = 0; i < 4; ++i) content[i] = static_cast<uint8_t>(answer.value >> (8 * i));
  DWORD size = answer.bytes < sizeof content ? answer.bytes : static_cast<DWORD>(sizeof content);
  *buffer = NewBuffer(state, content, size);
  *bytes = size;
  return *buffer != nullptr;
}

bool AnswerHandle(HANDLE channel, void** buffer, DWORD* bytes) {
  State& state = TheState();
  Lock lock(state.lock);
  auto found = state.channels.find(static_cast<Channel*>(channel));
  if (found == state.channels.end()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  uint8_t content[16] = {};
  HANDLE pipe = found->second->pipe.Get();
  std::memcpy(content, &pipe, sizeof pipe);
  DWORD size = state.handleAnswerSize < sizeof content ? state.handleAnswerSize
                                                       : static_cast<DWORD>(sizeof content);
  *buffer = NewBuffer(state, content, size);
  *bytes = size;
  return *buffer != nullptr;
}

void Free(void* buffer) {
  State& state = TheState();
  Lock lock(state.lock);
  if (state.buffers.erase(buffer) == 0) {
    ++state.badFrees;  // never handed out, or freed before
    return;
  }
  ++state.frees;
  ::HeapFree(::GetProcessHeap(), 0, buffer);
}

HANDLE OpenChannel(const char* name) {
  ScopedHandle2 pipe = ChannelTransport::OpenChannel(name);
  if (!pipe) return nullptr;
  auto channel = std::make_shared<Channel>();
  channel->pipe = std::move(pipe);
  channel->name = name;
  Channel* key = channel.get();
  State& state = TheState();
  Lock lock(state.lock);
  state.channels[key] = std::move(channel);
  return key;
}

bool WriteChannel(HANDLE channel, const void* data, DWORD length, DWORD* written) {
  State& state = TheState();
  std::shared_ptr<Channel> open;  // keeps the pipe alive should the channel be closed meanwhile
  {
    Lock lock(state.lock);
    auto found = state.channels.find(static_cast<Channel*>(channel));
    if (found == state.channels.end()) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (state.writtenReport != kRealWrites) {
      if (written) *written = state.writtenReport;
      return true;
    }
    open = found->second;
  }
  // The write runs outside the lock, so a write the far end holds up blocks no other call.
  uint32_t took = 0;
  bool ok = ChannelTransport::WritePacket(open->pipe.Get(), data, length, kWriteTimeoutMs, &took);
  DWORD error = ::GetLastError();
  if (written) *written = took;
  {
    Lock lock(state.lock);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    state.written.insert(state.written.end(), bytes, bytes + took);
  }
  ::SetLastError(error);
  return ok;
}

bool CloseChannel(HANDLE channel) {
  State& state = TheState();
  Lock lock(state.lock);
  if (state.channels.erase(static_cast<Channel*>(channel)) == 0) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

HANDLE ChannelPipe(HANDLE channel) {
  State& state = TheState();
  Lock lock(state.lock);
  auto found = state.channels.find(static_cast<Channel*>(channel));
  return found == state.channels.end() ? nullptr : found->second->pipe.Get();
}

bool RegisterWindow(HWND window) {
  State& state = TheState();
  Lock lock(state.lock);
  state.windows.insert(window);
  return true;
}

bool UnregisterWindow(HWND window) {
  State& state = TheState();
  Lock lock(state.lock);
  return state.windows.erase(window) > 0;
}

namespace {

uint64_t ServerValue(HANDLE server) { return reinterpret_cast<uint64_t>(server); }

// A failure set for "<entry>:<channel name>" fails that entry on that channel only (so one
// channel's probe can fail while the other's works); sets the last error then.
bool WriteFailsOnThisChannel(const char* entry, HANDLE channel) {
  State& state = TheState();
  Lock lock(state.lock);
  auto open = state.channels.find(static_cast<Channel*>(channel));
  if (open == state.channels.end()) return false;
  auto set = state.entries.find(std::string(entry) + ":" + open->second->name);
  if (set == state.entries.end() || set->second.failure == 0) return false;
  ::SetLastError(set->second.failure);
  return true;
}

}  // namespace

DWORD SessionTestEntry(const char* entry, DWORD sessionId) {
  RecordCallAndFail(entry, Call(0, sessionId));
  return Answer(entry);
}

HANDLE ChannelOpenEntry(const char* entry, HANDLE server, DWORD sessionId, const char* name) {
  if (RecordCallAndFail(entry, Call(ServerValue(server), sessionId, 0, name))) return nullptr;
  return OpenChannel(name);
}

BOOL ChannelQueryEntry(const char* entry, HANDLE channel, int queryClass, void** buffer,
                       DWORD* bytes, int onlyClass) {
  if (RecordCallAndFail(entry, Call(0, 0, queryClass))) return FALSE;
  if (onlyClass >= 0 && queryClass != onlyClass) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return AnswerHandle(channel, buffer, bytes);
}

BOOL ChannelWriteEntry(const char* entry, HANDLE channel, const void* data, ULONG length,
                       ULONG* written) {
  if (RecordCallAndFail(entry, Call(0, 0, 0, nullptr, length))) return FALSE;
  if (WriteFailsOnThisChannel(entry, channel)) return FALSE;
  DWORD took = 0;
  const BOOL ok = WriteChannel(channel, data, length, &took);
  if (written) *written = took;
  return ok;
}

BOOL ChannelCloseEntry(const char* entry, HANDLE channel) {
  if (RecordCallAndFail(entry, Call())) return FALSE;
  return CloseChannel(channel);
}

BOOL SessionQueryEntry(const char* entry, HANDLE server, DWORD sessionId, int infoClass,
                       LPWSTR* buffer, DWORD* bytes) {
  if (RecordCallAndFail(entry, Call(ServerValue(server), sessionId, infoClass))) return FALSE;
  return AnswerInfo(static_cast<DWORD>(infoClass), reinterpret_cast<void**>(buffer), bytes);
}

void FreeEntry(const char* entry, void* memory) {
  RecordCallAndFail(entry, Call());
  Free(memory);
}

}  // namespace standin

namespace {

// Runs one step of the control interface on the state, under its lock.
template <typename Step>
auto UnderLock(Step step) {
  auto& state = standin::TheState();
  std::lock_guard<CriticalSection> lock(state.lock);
  return step(state);
}

using State = standin::State;

}  // namespace

STANDIN_EXPORT void StandIn_Reset() {
  UnderLock([](State& state) {
    state.entries.clear();
    state.infoAnswers.clear();
    state.handleAnswerSize = sizeof(HANDLE);
    state.writtenReport = standin::kRealWrites;
    state.allocations = state.frees = state.badFrees = 0;
    state.written.clear();
  });
}

STANDIN_EXPORT void StandIn_SetFailure(const char* entry, DWORD error) {
  UnderLock([&](State& state) { state.entries[entry].failure = error; });
}

STANDIN_EXPORT void StandIn_SetAnswer(const char* entry, DWORD value) {
  UnderLock([&](State& state) { state.entries[entry].answer = value; });
}

STANDIN_EXPORT void StandIn_SetInfoAnswer(DWORD infoClass, DWORD value, DWORD bytes) {
  UnderLock([&](State& state) { state.infoAnswers[infoClass] = {value, bytes}; });
}

STANDIN_EXPORT void StandIn_SetHandleAnswerSize(DWORD bytes) {
  UnderLock([&](State& state) { state.handleAnswerSize = bytes; });
}

STANDIN_EXPORT void StandIn_SetWrittenReport(DWORD bytes) {
  UnderLock([&](State& state) { state.writtenReport = bytes; });
}

STANDIN_EXPORT DWORD StandIn_CallCount(const char* entry) {
  return UnderLock([&](State& state) -> DWORD {
    auto found = state.entries.find(entry);
    return found == state.entries.end() ? 0 : found->second.calls;
  });
}

STANDIN_EXPORT BOOL StandIn_LastCall(const char* entry, StandInCall* call) {
  return UnderLock([&](State& state) -> BOOL {
    auto found = state.entries.find(entry);
    if (found == state.entries.end() || found->second.calls == 0) return FALSE;
    *call = found->second.last;
    return TRUE;
  });
}

STANDIN_EXPORT DWORD StandIn_Allocations() {
  return UnderLock([](State& state) { return state.allocations; });
}

STANDIN_EXPORT DWORD StandIn_Frees() {
  return UnderLock([](State& state) { return state.frees; });
}

STANDIN_EXPORT DWORD StandIn_BadFrees() {
  return UnderLock([](State& state) { return state.badFrees; });
}

STANDIN_EXPORT DWORD StandIn_OpenChannels() {
  return UnderLock([](State& state) { return static_cast<DWORD>(state.channels.size()); });
}

STANDIN_EXPORT size_t StandIn_Written(uint8_t* buffer, size_t size) {
  return UnderLock([&](State& state) {
    if (buffer) {
      std::memcpy(buffer, state.written.data(),
                  size < state.written.size() ? size : state.written.size());
    }
    return state.written.size();
  });
}

STANDIN_EXPORT DWORD StandIn_RegisteredWindows() {
  return UnderLock([](State& state) { return static_cast<DWORD>(state.windows.size()); });
}

STANDIN_EXPORT DWORD StandIn_RaiseSessionChange(WPARAM code, DWORD sessionId) {
  return UnderLock([&](State& state) {
    DWORD posted = 0;
    for (HWND window : state.windows) {
      if (::PostMessageW(window, kStandInSessionChangeMessage, code, sessionId)) ++posted;
    }
    return posted;
  });
}
