// Feeds arbitrary packets to the client's message reader and checks what it hands on: the
// request it locates lies inside the packet, a container's inner message is complete, the
// replies have the fixed shapes, and re-encoding a located request head gives its bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RemoteProtocol/IncomingMessage.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteHidMessage.h"
#include "RemoteProtocol/RemoteRawMessage.h"

using namespace RemoteProtocol;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRequest(const uint8_t* data, size_t size, const DecodedRequest& request) {
  const uint8_t* end = data + size;
  Check(request.message >= data + kClientIdSize && request.message < end);
  Check(request.messageSize >= sizeof(uint16_t));
  Check(request.message + request.messageSize <= end);
  Check(request.clientId != kHandshakeClientId);
  if (request.wrapped) {
    // The container head sits right before the inner message and announced exactly its size.
    Check(request.message == data + kClientIdSize + kMessageHeadSize);
    Check(ReadWire<uint32_t>(data + kClientIdSize + 2) == request.messageSize);
  } else {
    Check(request.message == data + kClientIdSize);
    Check(request.messageSize == size - kClientIdSize);
  }
  // Reading the request as any fixed record never reaches past the message.
  RemoteHidMessage<uint32_t, uint64_t> wide;
  if (RemoteHidMessage<uint32_t, uint64_t>::Decode(request.message, request.messageSize, wide)) {
    Check(wide.methodId == request.methodId && wide.hidDevIdOrIndex == request.hidDevIdOrIndex);
    std::vector<uint8_t> again = wide.Encode();
    for (size_t i = 0; i < again.size(); ++i) Check(again[i] == request.message[i]);
  }
  RemoteHidMessage<uint8_t[104]> zeroFilled;
  Check(RemoteHidMessage<uint8_t[104]>::DecodeZeroFilled(request.message, request.messageSize,
                                                         zeroFilled) ==
        (request.messageSize >= kMessageHeadSize));
  RemoteRawMessage raw;
  if (RemoteRawMessage::Decode(request.message, request.messageSize, raw)) {
    Check(raw.GetBufferSize() == request.messageSize);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IncomingMessage message = ReadIncomingMessage(data, size);
  switch (message.kind) {
    case IncomingMessageKind::Probe:
      Check(size == 1 && data[0] == kProbeByte);
      break;
    case IncomingMessageKind::Malformed:
      Check(message.replyPayload.empty());
      Check(size < kClientIdSize + kMessageHeadSize);
      break;
    case IncomingMessageKind::Handshake:
      Check(message.replyClientId == 0 && message.replyPayload.size() == 11);
      Check(message.versionMismatch == (message.serverProtocolVersion != 1));
      break;
    case IncomingMessageKind::Request:
      CheckRequest(data, size, message.request);
      break;
  }
  // Wrapping whatever arrived and unwrapping it again gives the same bytes.
  std::vector<uint8_t> wrapped = RemoteContainerMessage::Wrap(data, size);
  const uint8_t* inner = nullptr;
  uint32_t innerSize = 0;
  Check(RemoteContainerMessage::Unwrap(wrapped.data(), wrapped.size(), inner, innerSize));
  Check(innerSize == size);
  return 0;
}
