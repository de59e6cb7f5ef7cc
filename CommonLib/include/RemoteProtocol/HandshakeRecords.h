// The handshake that opens a session on client id 0.
#pragma once

#include <cstdint>

#include "RemoteProtocol/RemoteProtocolConstants.h"

namespace RemoteProtocol {

#pragma pack(push, 1)
// Sent by the far side behind client id 0.
struct RemoteHandshakeRequest {
  uint16_t Unused;  // not examined
  uint32_t ServerProtocolVersion;
};

// The client's answer behind client id 0. The constant fields are sent as 1.
struct RemoteHandshakeResponse {
  uint16_t Field0 = 1;
  uint32_t Field2 = 1;
  uint8_t VersionMismatch = 0;  // 1 when ServerProtocolVersion was not the one the client speaks
  uint32_t Field7 = 1;
};
#pragma pack(pop)

static_assert(sizeof(RemoteHandshakeRequest) == 6, "handshake request is 6 bytes");
static_assert(sizeof(RemoteHandshakeResponse) == 11, "handshake reply is 11 bytes");

inline RemoteHandshakeResponse BuildHandshakeResponse(uint32_t serverProtocolVersion) {
  RemoteHandshakeResponse response;
  response.VersionMismatch = serverProtocolVersion == kServerProtocolVersion ? 0 : 1;
  return response;
}

}  // namespace RemoteProtocol
