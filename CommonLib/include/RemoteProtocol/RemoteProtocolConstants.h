// Fixed numbers of the remote HID-manager protocol that both ends share.
#pragma once

#include <cstdint>

namespace RemoteProtocol {

// Size of the client-id field in front of every channel message.
constexpr uint32_t kClientIdSize = 4;
// Size of the head of every request, response and container: u16 method id, then a u32
// (device selector, result or inner size).
constexpr uint32_t kMessageHeadSize = 6;

// The single-byte channel probe ("*"): ignored by the client.
constexpr uint8_t kProbeByte = 0x2A;
// Client id of the handshake.
constexpr uint32_t kHandshakeClientId = 0;
// Client id of the answer to a packet too short to hold a client id.
constexpr uint32_t kInvalidClientId = 0xFFFFFFFFu;
// The only server protocol version the client speaks.
constexpr uint32_t kServerProtocolVersion = 1;

// Linear protocol level answered by GetClientProtocolVersion and GetProtocolFeatures.
constexpr uint32_t kClientProtocolLevel = 5;
// Feature bits of GetProtocolFeatures.
constexpr uint64_t kFeatureFileListWithRecorderFolders = 0x01;  // 429
constexpr uint64_t kFeatureDeviceOperationExtension = 0x02;     // 430-433
constexpr uint64_t kFeatureFileListWithOtherMakerHeaders = 0x04;  // 434, 435
constexpr uint64_t kFeatureAllThirdPartyDevices = 0x08;         // 438
constexpr uint64_t kFeatureClientInfo = 0x10;                   // 437
constexpr uint64_t kFeatureDeviceInfoVariableLength = 0x20;     // 439, 440
constexpr uint64_t kClientProtocolFeatures = 0x3F;

// Result codes of the protocol layer (besides the HID manager's own statuses).
constexpr uint32_t kResultSuccess = 0;
constexpr uint32_t kResultFailure = 11;          // no file-operation client for this remote client
constexpr uint32_t kResultNotSupported = 12;     // unknown method id, request too short
constexpr uint32_t kResultInvalidParameter = 22;  // firmware relay

}  // namespace RemoteProtocol
