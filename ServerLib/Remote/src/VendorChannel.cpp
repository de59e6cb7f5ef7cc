#include "VendorChannel.h"

#include <cstring>

#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "ServerLib/Remote/IRemoteChannel.h"

using namespace VirtualChannelApi;

bool VendorChannel::Open(const VendorChannelApi& api, RemoteChannelId channelId) {
  KVX_TRACE(m_texts.openTrace);
  KVX_LOG_PARAM("channelId", "%u", static_cast<uint32_t>(channelId));
  if (m_handle) {
    KVX_LOG_ERROR("", m_texts.alreadyOpen);
    return false;
  }
  if (!api.open) {
    KVX_LOG_ERROR("", m_texts.openMissing);
    return false;
  }
  char* name = const_cast<char*>(IRemoteChannel::GetChannelName(channelId));
  HANDLE channel = api.open(kCurrentServer, kCurrentSession, name);
  if (!channel) {
    KVX_LOG_LAST_ERROR(m_texts.openFailed);
    return false;
  }
  ChannelCloseFn close = api.close;
  m_handle = AutoReleaseObject<HANDLE, 0>(channel, true, [close](HANDLE handle) {
    if (close) close(handle);
  });
  return true;
}

bool VendorChannel::Write(const VendorChannelApi& api, const void* data, uint32_t length) {
  KVX_TRACE(m_texts.writeTrace);
  KVX_LOG_PARAM("size", "%u", length);
  if (!api.write) {
    KVX_LOG_ERROR("", m_texts.writeMissing);
    return false;
  }
  ULONG written = 0;
  if (!api.write(m_handle.Get(), static_cast<PCHAR>(const_cast<void*>(data)), length, &written)) {
    if (m_texts.writeFailureAsValue) {
      KVX_LOG_VALUE(m_texts.writeFailed, "%u", static_cast<uint32_t>(::GetLastError()));
    } else {
      KVX_LOG_LAST_ERROR(m_texts.writeFailed);
    }
    return false;
  }
  if (written != length) {
    KVX_LOG_ERROR("", m_texts.writeIncomplete);
    return false;
  }
  return true;
}

void VendorChannel::Close() {
  KVX_TRACE(m_texts.closeTrace);
  if (m_handle) m_handle = AutoReleaseObject<HANDLE, 0>();
}

std::optional<uint32_t> VendorChannel::GetSessionId(const VendorChannelApi& api) {
  KVX_TRACE(m_texts.sessionTrace);
  if (!api.querySession) {
    KVX_LOG_ERROR("", m_texts.queryMissing);
    return std::nullopt;
  }
  if (!api.freeMemory) {
    KVX_LOG_ERROR("", m_texts.freeMissing);
    return std::nullopt;
  }
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!api.querySession(kCurrentServer, kCurrentSession, kSessionIdClass, &buffer, &bytes)) {
    KVX_LOG_LAST_ERROR(m_texts.queryFailed);
    return std::nullopt;
  }
  // Freed once, on every path after the call succeeded.
  FreeMemoryFn freeMemory = api.freeMemory;
  AutoReleaseObject<LPWSTR, 0> answer(buffer, true, [freeMemory](LPWSTR b) { freeMemory(b); });
  uint32_t id = 0;
  if (bytes != sizeof id || !buffer) {
    KVX_LOG_ERROR_CODE(bytes, m_texts.invalidSize);
    return std::nullopt;
  }
  std::memcpy(&id, buffer, sizeof id);
  KVX_LOG_VALUE(m_texts.sessionTrace, "%u", id);
  return id;
}
