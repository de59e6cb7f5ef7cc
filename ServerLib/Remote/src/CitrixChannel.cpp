#include "ServerLib/Remote/CitrixChannel.h"

#include "CommonLib/Log.h"
#include "VendorChannel.h"

namespace {

const VendorChannelTexts kTexts = {
    "CitrixChannel::Open",
    "CitrixChannel::Write",
    "CitrixChannel::Close",
    "CitrixChannel::GetSessionId",
    "Citrix channel already open",
    "WFVirtualChannelOpen not found",
    "WFVirtualChannelOpen failed",
    "WFVirtualChannelWrite not found",
    "WFVirtualChannelWrite failed",
    true,
    "failed to write all data to Citrix channel",
    "WFQuerySessionInformationW not found",
    "WFFreeMemory not found",
    "WFQuerySessionInformation failed in CitrixChannel::GetSessionId",
    "invalid data size in CitrixChannel::GetSessionId",
};

VendorChannelApi ApiOf(const CitrixLib& library) {
  return {library.WFVirtualChannelOpen, library.WFVirtualChannelWrite,
          library.WFVirtualChannelClose, library.WFQuerySessionInformationW, library.WFFreeMemory};
}

}  // namespace

CitrixChannel::CitrixChannel() : m_channel(std::make_unique<VendorChannel>(kTexts)) {
  KVX_TRACE("CitrixChannel::CitrixChannel");
}

CitrixChannel::~CitrixChannel() {
  KVX_TRACE("CitrixChannel::~CitrixChannel");
  Close();
}

bool CitrixChannel::Open(RemoteChannelId channelId) {
  return m_channel->Open(ApiOf(m_library), channelId);
}

bool CitrixChannel::Write(const void* data, uint32_t length) {
  return m_channel->Write(ApiOf(m_library), data, length);
}

void CitrixChannel::Close() { m_channel->Close(); }

std::optional<uint32_t> CitrixChannel::GetSessionId() {
  return m_channel->GetSessionId(ApiOf(m_library));
}
