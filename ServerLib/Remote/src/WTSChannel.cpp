#include "ServerLib/Remote/WTSChannel.h"

#include <cstring>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "WtsLib.h"

namespace {

// The first missing entry point of those Open needs; null when all are there.
const char* MissingChannelEntry(const WtsLib& wts) {
  if (!wts.WTSVirtualChannelOpen) return "WTSVirtualChannelOpen not found";
  if (!wts.WTSVirtualChannelQuery) return "WTSVirtualChannelQuery not found";
  if (!wts.WTSVirtualChannelClose) return "WTSVirtualChannelClose not found";
  if (!wts.WTSFreeMemory) return "WTSFreeMemory not found";
  return nullptr;
}

// A buffer of the session API, freed once on every path.
AutoReleaseObject<void*, 0> HoldBuffer(void* buffer) {
  return AutoReleaseObject<void*, 0>(buffer, true,
                                     [](void* b) { WtsLib::Instance().WTSFreeMemory(b); });
}

// Writes on an overlapped handle and waits up to `timeoutMs`; a write not finished by then is
// cancelled and the cancel waited for, so the OVERLAPPED record may go. 0 or the system code
// (ERROR_TIMEOUT for a cancelled write).
DWORD WriteBounded(HANDLE handle, const void* data, uint32_t length, uint32_t timeoutMs,
                   DWORD* written) {
  *written = 0;
  ScopedHandle2 event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return ::GetLastError();
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.Get();
  if (!::WriteFile(handle, data, length, nullptr, &overlapped)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) return error;
    if (::WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
      ::CancelIoEx(handle, &overlapped);
      if (!::GetOverlappedResult(handle, &overlapped, written, TRUE)) return ERROR_TIMEOUT;
      return 0;  // finished just before the cancel
    }
  }
  if (!::GetOverlappedResult(handle, &overlapped, written, TRUE)) return ::GetLastError();
  return 0;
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
  const WtsLib& wts = WtsLib::Instance();
  if (const char* missing = MissingChannelEntry(wts)) {
    KVX_LOG_ERROR("", missing);
    return false;
  }
  char* name = const_cast<char*>(GetChannelName(channelId));
  HANDLE opened = wts.WTSVirtualChannelOpen(WtsLib::kCurrentServer, WtsLib::kCurrentSession, name);
  if (!opened) {
    KVX_LOG_VALUE("failed to open WTS channel", "%u", static_cast<uint32_t>(::GetLastError()));
    return false;
  }
  // Closed when Open returns, on every path: writes use the duplicated file handle alone.
  AutoReleaseObject<HANDLE, 0> channel(
      opened, true, [](HANDLE h) { WtsLib::Instance().WTSVirtualChannelClose(h); });
  return TakeFileHandle(channel.Get());
}

bool WTSChannel::TakeFileHandle(HANDLE channel) {
  const WtsLib& wts = WtsLib::Instance();
  void* buffer = nullptr;
  DWORD bytes = 0;
  if (!wts.WTSVirtualChannelQuery(channel, WtsLib::kVirtualFileHandleClass, &buffer, &bytes)) {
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
  DWORD written = 0;
  const DWORD error = WriteBounded(m_handle.Get(), data, length, m_writeTimeoutMs, &written);
  if (error != 0) {
    ::SetLastError(error);
    KVX_LOG_LAST_ERROR("failed to write to WTS channel");
    return false;
  }
  if (written != length) {
    KVX_LOG_ERROR("", "failed to write all data to WTS channel");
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
  const WtsLib& wts = WtsLib::Instance();
  if (!wts.WTSQuerySessionInformationW || !wts.WTSFreeMemory) {
    KVX_LOG_ERROR("", wts.WTSQuerySessionInformationW ? "WTSFreeMemory not found"
                                                      : "WTSQuerySessionInformationW not found");
    return std::nullopt;
  }
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!wts.WTSQuerySessionInformationW(WtsLib::kCurrentServer, WtsLib::kCurrentSession,
                                       WtsLib::kSessionIdClass, &buffer, &bytes)) {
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
