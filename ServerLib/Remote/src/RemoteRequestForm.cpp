#include "ServerLib/Remote/RemoteRequestForm.h"

namespace ServerRemote {

bool RequestSizeAllowed(uint64_t messageSize) {
  if (messageSize < kRequestMessageLimit) return true;
  KVX_LOG_ERROR("", "Message too big ImplementRemoteFunction::Call");
  return false;
}

RemoteRequest BuildContainerRequest(uint16_t methodId, uint32_t selector, const uint8_t* payload,
                                    size_t size) {
  using RemoteProtocol::kMessageHeadSize;
  RemoteRequest request;
  request.methodId = methodId;
  const uint64_t innerSize = uint64_t{kMessageHeadSize} + size;
  KVX_LOG_VALUE("ContentSize", "%llu", static_cast<unsigned long long>(size));
  KVX_LOG_VALUE("message.GetBufferSize()", "%llu", static_cast<unsigned long long>(innerSize));
  if (!RequestSizeAllowed(innerSize + kMessageHeadSize)) {
    request.status = kRequestTooBig;
    return request;
  }
  request.bytes.reserve(static_cast<size_t>(innerSize) + kMessageHeadSize);
  RemoteProtocol::AppendWire(request.bytes, RemoteProtocol::RemoteContainerMessage::kMethodId);
  RemoteProtocol::AppendWire(request.bytes, static_cast<uint32_t>(innerSize));
  RemoteProtocol::AppendWire(request.bytes, methodId);
  RemoteProtocol::AppendWire(request.bytes, selector);
  RemoteProtocol::AppendBytes(request.bytes, payload, size);
  return request;
}

RemoteRequest BuildOpenRequest(const OpenArguments& open) {
  namespace Method = RemoteProtocol::Method;
  if (open.dolvane4Support != DOLVANE4_SUPPORT_NONE) {
    const RemoteProtocol::OpenWithOrvelloAndQuenmarkAndDolvane4Args args{
        open.bOlympusSupport, open.orvelloSupport, open.quenmarkSupport, open.dolvane4Support};
    return BuildRemoteRequest<Method::OpenWithOrvelloAndQuenmarkAndDolvane4Support>(
        open.hidDevId, args);
  }
  if (open.quenmarkSupport != QUENMARK_SUPPORT_NONE) {
    return BuildRemoteRequest<Method::OpenWithOrvelloAndQuenmarkSupport>(
        open.hidDevId, open.bOlympusSupport, open.orvelloSupport, open.quenmarkSupport);
  }
  if (open.orvelloSupport == ORVELLO_SUPPORT_NONE) {
    return BuildRemoteRequest<Method::Open>(open.hidDevId, open.bOlympusSupport);
  }
  return BuildRemoteRequest<Method::OpenWithOrvelloSupport>(open.hidDevId, open.bOlympusSupport,
                                                            open.orvelloSupport);
}

}  // namespace ServerRemote
