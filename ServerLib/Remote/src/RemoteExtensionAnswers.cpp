#include "ServerLib/Remote/RemoteExtensionAnswers.h"

#include <cstdio>

#include "CommonLib/Log.h"
#include "DeviceExtensionLib/RemoteDeviceInfoExtendedT.h"
#include "DeviceExtensionLib/RemoteTessalineCombinedInitializationResult.h"
#include "RemoteProtocol/WireBytes.h"

namespace ServerRemote {

namespace {

using Extended = DeviceExtension::RemoteDeviceInfoExtended;

constexpr uint16_t kDispatcherError = 301;
constexpr size_t kHeadSize = 6;
constexpr size_t kLeastExtendedSize =
    Extended::kSizesBytes + Extended::kFieldsBeforeInfo + Extended::kCheckBytes;

#define KVX_TO_LOCAL_SITE \
  "RemoteDeviceInfoExtendedT<struct _KVXUSB_DeviceInfo,struct _KVXUSB_DeviceStatus>::ToLocal"

void LogSizes(const char* pattern, uint64_t a, uint64_t b, uint64_t c) {
  char text[200];
  std::snprintf(text, sizeof(text), pattern, static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b), static_cast<unsigned long long>(c));
  KVX_LOG_ERROR("", text);
}

}  // namespace

RawAnswer ReadRawAnswer(uint16_t requestId, const uint8_t* response, size_t size) {
  KVX_TRACE("HidManagerRemoteServer::ImplementRaw<>::ProcessResponse");
  KVX_LOG_VALUE("methodId", "%u", requestId);
  KVX_LOG_VALUE("rawResponse.GetBufferSize()", "%u", static_cast<uint32_t>(size));
  RawAnswer answer;
  answer.code = ERR_FAILURE;
  if (size < kHeadSize) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(size),
                       "response too short in HidManagerRemoteServer::ImplementRaw<>::ProcessResponse");
    return answer;
  }
  const uint16_t methodId = RemoteProtocol::ReadWire<uint16_t>(response);
  if (methodId == kDispatcherError) {
    KVX_LOG_ERROR("", "HidManagerRemoteMethodId::DispatcherErrorInvalidState in "
                      "HidManagerRemoteServer::ImplementRaw<>::ProcessResponse");
    return answer;
  }
  if (methodId != requestId) {
    KVX_LOG_ERROR_CODE(methodId,
                       "invalid methodId in HidManagerRemoteServer::ImplementRaw<>::ProcessResponse");
    return answer;
  }
  answer.data.emplace(response + kHeadSize, response + size);
  KVX_LOG_VALUE("responseData.size()", "%u", static_cast<uint32_t>(answer.data->size()));
  answer.code = RemoteProtocol::ReadWire<uint32_t>(response + 2);
  return answer;
}

std::optional<DeviceExtension::DeviceInfoExtended> DeviceInfoExtendedToLocal(const uint8_t* data,
                                                                            size_t size) {
  KVX_TRACE(KVX_TO_LOCAL_SITE);
  if (size < kLeastExtendedSize) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(size),
                       "not enough data in buffer in " KVX_TO_LOCAL_SITE);
    return std::nullopt;
  }
  const uint32_t contentSize = RemoteProtocol::ReadWire<uint32_t>(data);
  const uint32_t infoSize = RemoteProtocol::ReadWire<uint32_t>(data + 4);
  const uint32_t statusSize = RemoteProtocol::ReadWire<uint32_t>(data + 8);
  // In 64 bits: a peer's sizes near 2^32 must not wrap into a sum that matches.
  const uint64_t expectedContent = uint64_t{infoSize} + Extended::kFieldsBeforeInfo + statusSize;
  if (contentSize != expectedContent) {
    LogSizes("invalid part sizes (%llu, %llu, %llu) in " KVX_TO_LOCAL_SITE, infoSize, statusSize,
             contentSize);
    return std::nullopt;
  }
  if (infoSize > size || statusSize > size ||
      uint64_t{size} != expectedContent + Extended::kSizesBytes + Extended::kCheckBytes) {
    LogSizes("invalid total buffer size (%llu, %llu, %llu) in " KVX_TO_LOCAL_SITE, infoSize,
             statusSize, size);
    return std::nullopt;
  }
  if (RemoteProtocol::ReadWire<uint32_t>(data + size - Extended::kCheckBytes) !=
      Extended::Check(infoSize, statusSize)) {
    KVX_LOG_ERROR("", "safety check failed in " KVX_TO_LOCAL_SITE);
    return std::nullopt;
  }
  DeviceExtension::DeviceInfoExtended record{};
  if (!Extended::ToLocal(data, size, record)) return std::nullopt;  // checked above already
  return record;
}

std::optional<DeviceExtension::CombinedInitializationResult> CombinedInitializationToLocal(
    const uint8_t* data, size_t size) {
  using Wire = DeviceExtension::RemoteTessalineCombinedInitializationResult;
  DeviceExtension::CombinedInitializationResult result;
  if (size < Wire::kHeadBytes) {
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(size),
                       "not enough data in RemoteTessalineCombinedInitializationResult::ToLocal");
    return std::nullopt;
  }
  if (!Wire::ToLocal(data, size, result)) {
    // Only the entries that arrived are kept; the rest of the count is the peer's mistake.
    KVX_LOG_ERROR_CODE(static_cast<uint32_t>(result.descriptions.size()),
                       "fewer descriptions than counted in "
                       "RemoteTessalineCombinedInitializationResult::ToLocal");
  }
  return result;
}

std::optional<std::u16string> ClientInfoText(const RemoteProtocol::GetClientInfoResponse& answer) {
  constexpr size_t kUnits = sizeof(answer.text) / sizeof(answer.text[0]);
  for (size_t i = 0; i < kUnits; ++i) {
    if (answer.text[i] == 0) return std::u16string(answer.text, i);
  }
  KVX_LOG_ERROR("", "client info without terminating NUL");
  return std::nullopt;
}

}  // namespace ServerRemote
