// The remote HID-manager client of the plug-in: what it sends goes to the virtual channel's
// outgoing queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ClientLib/HidManagerRemoteClient.h"

class HidManagerRemoteCitrixClient : public HidManagerRemoteClient {
 public:
  // Queues one whole message; called on any thread that sends. Returns whether it was queued.
  using ChannelSink = std::function<bool(uint32_t clientChannelId, const uint8_t* data,
                                         uint32_t size)>;

  HidManagerRemoteCitrixClient(std::optional<uint64_t> participantContextId, ChannelSink sink);
  ~HidManagerRemoteCitrixClient() override;

  bool WriteToChannel(uint32_t clientChannelId, const uint8_t* data, uint32_t size) override;

 private:
  ChannelSink m_sink;
};
