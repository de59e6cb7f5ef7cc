// A virtual channel of the current session over the VMware bridge (vdp_rdpvcbridge.dll), which
// the object loads when constructed and frees when destroyed, after closing the channel.
#pragma once

#include <memory>

#include "ServerLib/Remote/IRemoteChannel.h"
#include "ServerLib/Remote/VMwareLib.h"

class VendorChannel;

class VMwareChannel final : public IRemoteChannel {
 public:
  VMwareChannel();
  ~VMwareChannel();

  VMwareChannel(const VMwareChannel&) = delete;
  VMwareChannel& operator=(const VMwareChannel&) = delete;

  bool Open(RemoteChannelId channelId) override;
  bool Write(const void* data, uint32_t length) override;
  void Close() override;
  std::optional<uint32_t> GetSessionId() override;

 private:
  // The library comes first so that it outlives the channel handle it closes.
  VMwareLib m_library;
  std::unique_ptr<VendorChannel> m_channel;
};
