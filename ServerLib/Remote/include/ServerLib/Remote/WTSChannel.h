// A virtual channel of the current session over the Windows session API. Writes go through a
// duplicate of the channel's file handle alone, overlapped (the platform opens that handle for
// overlapped I/O) and bounded: a write the channel does not take in time is cancelled.
// The session API is reached through the session seam (CommonLib/SessionSystem.h), which binds
// wtsapi32 at its first call, so a test program may pick the library's stand-in before that.
#pragma once

#include <cstdint>

#include "CommonLib/ScopedHandle2.h"
#include "ServerLib/Remote/IRemoteChannel.h"

class WTSChannel final : public IRemoteChannel {
 public:
  static constexpr uint32_t kDefaultWriteTimeoutMs = 5000;

  explicit WTSChannel(uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs);
  ~WTSChannel();

  WTSChannel(const WTSChannel&) = delete;
  WTSChannel& operator=(const WTSChannel&) = delete;

  bool Open(RemoteChannelId channelId) override;
  bool Write(const void* data, uint32_t length) override;
  void Close() override;
  std::optional<uint32_t> GetSessionId() override;

 private:
  bool TakeFileHandle(HANDLE channel);

  const uint32_t m_writeTimeoutMs;
  ScopedHandle2 m_handle;  // the duplicated file handle; empty when closed
};
