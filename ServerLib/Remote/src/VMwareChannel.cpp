#include "ServerLib/Remote/VMwareChannel.h"

#include "CommonLib/Log.h"
#include "VendorChannel.h"

namespace {

const VendorChannelTexts kTexts = {
    "VMwareChannel::Open",
    "VMwareChannel::Write",
    "VMwareChannel::Close",
    "VMwareChannel::GetSessionId",
    "VMware channel already open",
    "VDP_VirtualChannelOpen not found",
    "VDP_VirtualChannelOpen failed",
    "VDP_VirtualChannelWrite not found",
    "VDP_VirtualChannelWrite failed",
    false,
    "failed to write all data to VMware channel",
    "VDP_QuerySessionInformationW not found",
    "VDP_FreeMemory not found",
    "QuerySessionInformation failed in VMwareChannel::GetSessionId",
    "invalid data size in VMwareChannel::GetSessionId",
};

VendorChannelApi ApiOf(const VMwareLib& library) {
  return {library.VDP_VirtualChannelOpen, library.VDP_VirtualChannelWrite,
          library.VDP_VirtualChannelClose, library.VDP_QuerySessionInformationW,
          library.VDP_FreeMemory};
}

}  // namespace

VMwareChannel::VMwareChannel() : m_channel(std::make_unique<VendorChannel>(kTexts)) {
  KVX_TRACE("VMwareChannel::VMwareChannel");
}

VMwareChannel::~VMwareChannel() {
  KVX_TRACE("VMwareChannel::~VMwareChannel");
  Close();
}

bool VMwareChannel::Open(RemoteChannelId channelId) {
  return m_channel->Open(ApiOf(m_library), channelId);
}

bool VMwareChannel::Write(const void* data, uint32_t length) {
  return m_channel->Write(ApiOf(m_library), data, length);
}

void VMwareChannel::Close() { m_channel->Close(); }

std::optional<uint32_t> VMwareChannel::GetSessionId() {
  return m_channel->GetSessionId(ApiOf(m_library));
}
