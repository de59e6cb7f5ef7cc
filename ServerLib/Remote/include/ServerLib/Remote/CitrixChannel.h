// A virtual channel of the current session over the Citrix library (wfapi64.dll), which the
// object loads when constructed and frees when destroyed, after closing the channel.
#pragma once

#include <memory>

#include "ServerLib/Remote/CitrixLib.h"
#include "ServerLib/Remote/IRemoteChannel.h"

class VendorChannel;

class CitrixChannel final : public IRemoteChannel {
 public:
  CitrixChannel();
  ~CitrixChannel();

  CitrixChannel(const CitrixChannel&) = delete;
  CitrixChannel& operator=(const CitrixChannel&) = delete;

  bool Open(RemoteChannelId channelId) override;
  bool Write(const void* data, uint32_t length) override;
  void Close() override;
  std::optional<uint32_t> GetSessionId() override;

 private:
  // The library comes first so that it outlives the channel handle it closes.
  CitrixLib m_library;
  std::unique_ptr<VendorChannel> m_channel;
};
