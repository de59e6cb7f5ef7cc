#include "CitrixClient/HidManagerRemoteCitrixClient.h"

#include "CommonLib/Log.h"

HidManagerRemoteCitrixClient::HidManagerRemoteCitrixClient(
    std::optional<uint64_t> participantContextId, ChannelSink sink)
    : HidManagerRemoteClient(participantContextId), m_sink(std::move(sink)) {}

HidManagerRemoteCitrixClient::~HidManagerRemoteCitrixClient() {
  // Device events of managers that are shutting down must not reach the sink of a client that
  // is half destroyed.
  StopSending();
}

bool HidManagerRemoteCitrixClient::WriteToChannel(uint32_t clientChannelId, const uint8_t* data,
                                                  uint32_t size) {
  KVX_TRACE("HidManagerRemoteCitrixClient::WriteToChannel");
  return m_sink && m_sink(clientChannelId, data, size);
}
