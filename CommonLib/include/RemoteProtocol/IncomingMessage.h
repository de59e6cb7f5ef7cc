// Reads one packet that arrived at the client: the probe, the client id, the handshake, the
// container and the request head, with the answers the protocol gives to malformed input.
// Nothing here keeps state or touches the OS; the client acts on the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CommonLib/Log.h"
#include "RemoteProtocol/BufferReader.h"
#include "RemoteProtocol/HandshakeRecords.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace RemoteProtocol {

// One request, ready for the method table. `message` points into the received packet (valid
// while it is being processed) and holds the request from its method id on: the inner message
// when the request came in a container, else everything after the client id.
struct DecodedRequest {
  uint32_t clientId = 0;
  uint16_t methodId = 0;
  uint32_t hidDevIdOrIndex = 0;  // 0 when the message is too short to hold it
  const uint8_t* message = nullptr;
  uint32_t messageSize = 0;
  bool wrapped = false;  // the request came in a container
};

enum class IncomingMessageKind {
  Probe,      // the one-byte channel probe: send nothing
  Malformed,  // too short for a client id or a message head: send the reply
  Handshake,  // client id 0: drop all per-client state, then send the reply
  Request,    // a request for `request.clientId`
};

struct IncomingMessage {
  IncomingMessageKind kind = IncomingMessageKind::Probe;
  // For Malformed and Handshake: the client id and payload to send. These go out through the
  // channel directly: the id need not belong to a known remote client.
  uint32_t replyClientId = 0;
  std::vector<uint8_t> replyPayload;
  // For Handshake.
  uint32_t serverProtocolVersion = 0;
  bool versionMismatch = false;
  // For Request.
  DecodedRequest request;
};

namespace detail {

inline IncomingMessage MalformedReply(uint32_t clientId) {
  IncomingMessage message;
  message.kind = IncomingMessageKind::Malformed;
  message.replyClientId = clientId;
  return message;
}

inline IncomingMessage ReadHandshake(const uint8_t* payload) {
  IncomingMessage message;
  message.kind = IncomingMessageKind::Handshake;
  message.replyClientId = kHandshakeClientId;
  message.serverProtocolVersion = ReadWire<RemoteHandshakeRequest>(payload).ServerProtocolVersion;
  KVX_LOG_VALUE("ServerProtocolVersion", "%u", message.serverProtocolVersion);
  if (message.serverProtocolVersion != kServerProtocolVersion) {
    KVX_LOG_ERROR_CODE(message.serverProtocolVersion, "invalid virtual channel protocol version");
    message.versionMismatch = true;
  }
  AppendWire(message.replyPayload, BuildHandshakeResponse(message.serverProtocolVersion));
  return message;
}

// Where the method id is read: inside a container whose inner message is complete and holds at
// least a method id; otherwise at the payload itself, so that a broken container reads as
// method 400, which no method answers but with 12.
inline void LocateRequest(const uint8_t* payload, uint32_t payloadSize, DecodedRequest& request) {
  request.message = payload;
  request.messageSize = payloadSize;
  request.wrapped = false;
  if (!RemoteContainerMessage::IsContainer(payload, payloadSize)) return;

  const uint8_t* inner = nullptr;
  uint32_t innerSize = 0;
  if (!RemoteContainerMessage::Unwrap(payload, payloadSize, inner, innerSize)) {
    KVX_LOG_ERROR_CODE(payloadSize, "invalid buffer size");
    KVX_LOG_ERROR_CODE(RemoteContainerMessage::AnnouncedInnerSize(payload, payloadSize),
                       "containerMessage.InnerMessageSize");
    return;
  }
  if (innerSize < sizeof(uint16_t)) {
    KVX_LOG_ERROR_CODE(innerSize, "containerMessage.InnerMessageSize");
    return;
  }
  request.message = inner;
  request.messageSize = innerSize;
  request.wrapped = true;
}

}  // namespace detail

inline IncomingMessage ReadIncomingMessage(const uint8_t* data, size_t size) {
  if (data == nullptr) size = 0;
  if (size < kClientIdSize) {
    if (size == 1 && data[0] == kProbeByte) return IncomingMessage{};
    KVX_LOG_ERROR_CODE(size, "not enough data in buffer for client id");
    return detail::MalformedReply(kInvalidClientId);
  }
  // A channel packet never reaches 4 GiB; anything beyond is not looked at.
  if (size > UINT32_MAX) size = UINT32_MAX;

  BufferReader reader(data, size);
  uint32_t clientId = 0;
  reader.Get(clientId);
  const uint32_t payloadSize = static_cast<uint32_t>(reader.Remaining());
  if (payloadSize < kMessageHeadSize) {
    KVX_LOG_ERROR_CODE(payloadSize, "bufferSize to small");
    return detail::MalformedReply(clientId);
  }
  if (clientId == kHandshakeClientId) return detail::ReadHandshake(reader.Current());

  IncomingMessage message;
  message.kind = IncomingMessageKind::Request;
  DecodedRequest& request = message.request;
  request.clientId = clientId;
  detail::LocateRequest(reader.Current(), payloadSize, request);
  request.methodId = ReadWire<uint16_t>(request.message);
  if (request.messageSize >= kMessageHeadSize) {
    request.hidDevIdOrIndex = ReadWire<uint32_t>(request.message + 2);
  }
  KVX_LOG_VALUE("methodId", "%u", static_cast<unsigned>(request.methodId));
  KVX_LOG_VALUE("hidDevIdOrIndex", "%u", request.hidDevIdOrIndex);
  return message;
}

// The bytes written to the channel for one message: {u32 client id, payload}.
inline std::vector<uint8_t> FrameChannelMessage(uint32_t clientId, const uint8_t* payload,
                                                size_t payloadSize) {
  std::vector<uint8_t> buffer;
  buffer.reserve(kClientIdSize + payloadSize);
  AppendWire(buffer, clientId);
  AppendBytes(buffer, payload, payloadSize);
  return buffer;
}

}  // namespace RemoteProtocol
