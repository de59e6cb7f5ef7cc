// What the Citrix and VMware channels share: the same calls over the vendor library's entry
// points, told apart only by the texts they log. The channel handle is held with the vendor's
// close function, so closing is a Reset.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "CommonLib/AutoReleaseObject.h"
#include "CommonLib/ChannelTable.h"
#include "ServerLib/Remote/VirtualChannelApi.h"

struct VendorChannelApi {
  VirtualChannelApi::ChannelOpenFn open;
  VirtualChannelApi::ChannelWriteFn write;
  VirtualChannelApi::ChannelCloseFn close;
  VirtualChannelApi::QuerySessionInformationFn querySession;
  VirtualChannelApi::FreeMemoryFn freeMemory;
};

struct VendorChannelTexts {
  const char* openTrace;
  const char* writeTrace;
  const char* closeTrace;
  const char* sessionTrace;  // also the name of the logged session id
  const char* alreadyOpen;
  const char* openMissing;
  const char* openFailed;
  const char* writeMissing;
  const char* writeFailed;
  bool writeFailureAsValue;  // the write failure is a value (the system code), not an error code
  const char* writeIncomplete;
  const char* queryMissing;
  const char* freeMissing;
  const char* queryFailed;
  const char* invalidSize;
};

class VendorChannel {
 public:
  explicit VendorChannel(const VendorChannelTexts& texts) : m_texts(texts) {}

  bool Open(const VendorChannelApi& api, RemoteChannelId channelId);
  bool Write(const VendorChannelApi& api, const void* data, uint32_t length);
  void Close();
  std::optional<uint32_t> GetSessionId(const VendorChannelApi& api);

 private:
  const VendorChannelTexts& m_texts;
  AutoReleaseObject<HANDLE, 0> m_handle;
};
