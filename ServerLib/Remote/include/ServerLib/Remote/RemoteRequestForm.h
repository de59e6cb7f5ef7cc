// The requests the server end writes to its dispatcher: one pipe message per request, without
// client id. The method's row decides the form: plain {id, selector, arguments} for the first
// generation's ids, the same inside a container {400, inner size, ...} for the later ones.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstdint>
#include <vector>

#include "CommonLib/Log.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "kvxusblb/HidManagerBase.h"

namespace ServerRemote {

// The dispatcher and the client end refuse longer messages; such a request is never written.
constexpr uint32_t kRequestMessageLimit = 4951;
constexpr HidManagerError kRequestTooBig = 26;

// A request ready for the pipe, or the status that stopped it before any byte was written.
struct RemoteRequest {
  HidManagerError status = ERR_NONE;
  uint16_t methodId = 0;
  std::vector<uint8_t> bytes;

  bool Ready() const { return status == ERR_NONE; }
};

// False (logged) for a whole message of kRequestMessageLimit bytes or more.
bool RequestSizeAllowed(uint64_t messageSize);

// Builds the request of the row's method in the row's form. A message of kRequestMessageLimit
// bytes or more gives 26 and no bytes.
template <typename Row, typename... Args>
RemoteRequest BuildRemoteRequest(uint32_t selector, const Args&... args) {
  RemoteRequest request;
  request.methodId = Row::kMethodId;
  if (!RequestSizeAllowed(Row::kRequestMessageSize)) {
    request.status = kRequestTooBig;
    return request;
  }
  request.bytes = Row::EncodeRequest(selector, args...);
  return request;
}

// A container request whose arguments are bytes the caller has packed (records of variable
// length, the extension's raw requests): {400, 6 + size, id, selector, payload}.
RemoteRequest BuildContainerRequest(uint16_t methodId, uint32_t selector, const uint8_t* payload,
                                    size_t size);

// The arguments of Open that the reconnect replay repeats.
struct OpenArguments {
  uint32_t hidDevId = 0;
  int32_t bOlympusSupport = 0;
  OrvelloSupport orvelloSupport = ORVELLO_SUPPORT_NONE;
  QuenmarkSupport quenmarkSupport = QUENMARK_SUPPORT_NONE;
  Dolvane4Support dolvane4Support = DOLVANE4_SUPPORT_NONE;
};

// The open request: the oldest form that carries every switch. A switch of 1 (without devices
// of that kind) is what the older requests imply, so only the others need a newer form.
RemoteRequest BuildOpenRequest(const OpenArguments& open);

}  // namespace ServerRemote
