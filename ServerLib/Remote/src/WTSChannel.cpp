#include "ServerLib/Remote/WTSChannel.h"

#include <cstring>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/Overlapped.h"
#include "CommonLib/SessionSystem.h"

namespace {

// The current server and session, as the session API names them.
constexpr HANDLE kCurrentServer = WTS_CURRENT_SERVER_HANDLE;
constexpr DWORD kCurrentSession = WTS_CURRENT_SESSION;

// The session seam reports an export its library lacks as ERROR_PROC_NOT_FOUND: say which one
// before the call's own failure text.
void LogIfMissing(DWORD error, const char* missingText) {
  if (error == ERROR_PROC_NOT_FOUND) KVX_LOG_ERROR("", missingText);
}

// A buffer of the session API, freed once on every path.
AutoReleaseObject<void*, 0> HoldBuffer(void* buffer) {
  return AutoReleaseObject<void*, 0>(buffer, true,
                                     [](void* b) { SessionSystem().WTSFreeMemory(b); });
}

void CloseChannel(HANDLE channel) {
  if (!SessionSystem().WTSVirtualChannelClose(channel)) {
    LogIfMissing(::GetLastError(), "WTSVirtualChannelClose not found");
  }
}

}  // namespace

WTSChannel::WTSChannel(uint32_t writeTimeoutMs) : m_writeTimeoutMs(writeTimeoutMs) {
  KVX_TRACE("WTSChannel::WTSChannel");
}

WTSChannel::~WTSChannel() {
  KVX_TRACE("WTSChannel::~WTSChannel");
  Close();
}

bool WTSChannel::Open(RemoteChannelId channelId) {
  KVX_TRACE("WTSChannel::Open");
  KVX_LOG_PARAM("channelId", "%u", static_cast<uint32_t>(channelId));
  if (m_handle) {
    KVX_LOG_ERROR("", "WTS channel already open");
    return false;
  }
  char* name = const_cast<char*>(GetChannelName(channelId));
  HANDLE opened = SessionSystem().WTSVirtualChannelOpen(kCurrentServer, kCurrentSession, name);
  if (!opened) {
    const DWORD error = ::GetLastError();
    LogIfMissing(error, "WTSVirtualChannelOpen not found");
    KVX_LOG_VALUE("failed to open WTS channel", "%u", static_cast<uint32_t>(error));
    return false;
  }
  // Closed when Open returns, on every path: writes use the duplicated file handle alone.
  AutoReleaseObject<HANDLE, 0> channel(opened, true, &CloseChannel);
  return TakeFileHandle(channel.Get());
}

bool WTSChannel::TakeFileHandle(HANDLE channel) {
  void* buffer = nullptr;
  DWORD bytes = 0;
  if (!SessionSystem().WTSVirtualChannelQuery(channel, WTSVirtualFileHandle, &buffer, &bytes)) {
    const DWORD error = ::GetLastError();
    LogIfMissing(error, "WTSVirtualChannelQuery not found");
    ::SetLastError(error);
    KVX_LOG_LAST_ERROR("failed to query WTS channel handle");
    return false;
  }
  AutoReleaseObject<void*, 0> answer = HoldBuffer(buffer);
  HANDLE file = nullptr;
  if (bytes != sizeof file || !buffer) {
    KVX_LOG_ERROR_CODE(bytes, "invalid data size in WTSChannel::Open");
    return false;
  }
  std::memcpy(&file, buffer, sizeof file);
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    KVX_LOG_LAST_ERROR("failed to duplicate WTS channel handle");
    return false;
  }
  m_handle.Reset(duplicate);
  return true;
}

bool WTSChannel::Write(const void* data, uint32_t length) {
  KVX_TRACE("WTSChannel::Write");
  KVX_LOG_PARAM("size", "%u", length);
  // The platform opened the file handle for overlapped I/O: a plain write could report an
  // unfinished write as done. Bounded, so a channel that stops taking bytes cannot hold us.
  const uint32_t error = Overlapped::Write(m_handle.Get(), data, length, m_writeTimeoutMs);
  if (error == Overlapped::kShortWrite) {
    KVX_LOG_ERROR("", "failed to write all data to WTS channel");
    return false;
  }
  if (error != 0) {
    ::SetLastError(error);
    KVX_LOG_LAST_ERROR("failed to write to WTS channel");
    return false;
  }
  return true;
}

void WTSChannel::Close() {
  if (!m_handle) return;
  KVX_TRACE("WTSChannel::Close");
  m_handle.Reset();
}

std::optional<uint32_t> WTSChannel::GetSessionId() {
  KVX_TRACE("WTSChannel::GetSessionId");
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!SessionSystem().WTSQuerySessionInformationW(kCurrentServer, kCurrentSession, WTSSessionId,
                                                   &buffer, &bytes)) {
    const DWORD error = ::GetLastError();
    LogIfMissing(error, "WTSQuerySessionInformationW not found");
    ::SetLastError(error);
    KVX_LOG_LAST_ERROR("WTSQuerySessionInformation failed in WTSChannel::GetSessionId");
    return std::nullopt;
  }
  AutoReleaseObject<void*, 0> answer = HoldBuffer(buffer);
  uint32_t id = 0;
  if (bytes != sizeof id || !buffer) {
    KVX_LOG_ERROR_CODE(bytes, "invalid data size in WTSChannel::GetSessionId");
    return std::nullopt;
  }
  std::memcpy(&id, buffer, sizeof id);
  KVX_LOG_VALUE("WTSChannel::GetSessionId", "%u", id);
  return id;
}
