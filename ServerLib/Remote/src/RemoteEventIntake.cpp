#include "ServerLib/Remote/RemoteEventIntake.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"
#include "RemoteProtocol/WireBytes.h"

namespace ServerRemote {

namespace {

namespace Protocol = RemoteProtocol;

constexpr uint16_t kDeviceEventId = ToWire(HidManagerRemoteMethodId::DeviceEvent);
constexpr uint16_t kReconnectId = ToWire(HidManagerRemoteMethodId::RemoteReconnect);

uint64_t AddressOf(char* text) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text));
}

// The parameters that the peer sent as addresses of its own: meaningless here.
bool Param1IsAddress(const Protocol::DeviceCallbackParams& params) {
  return params.uMsg == Protocol::kDeviceMessageBarcode ||
         params.uMsg == Protocol::kDeviceMessageDriveReady;
}

bool Param2IsAddress(const Protocol::DeviceCallbackParams& params) {
  if (params.uMsg == Protocol::kDeviceMessageThirdPartyDeviceConnected) return true;
  return params.uMsg == Protocol::kDeviceMessageDeviceChange &&
         (params.dwParam1 == Protocol::kConnectDeviceArrived ||
          params.dwParam1 == Protocol::kConnectDeviceArrivedAfterResume);
}

}  // namespace

PipeMessageKind ClassifyPipeMessage(const uint8_t* message, size_t size, RemoteEvent& event) {
  KVX_TRACE("HidManagerRemote::ProcessMessageFromRemoteClient");
  KVX_LOG_PARAM("bufferLength", "%llu", static_cast<unsigned long long>(size));
  if (message == nullptr || size < Protocol::kMessageHeadSize) {
    KVX_LOG_ERROR_CODE(size, "not enough data in response");
    return PipeMessageKind::Dropped;
  }
  const uint16_t methodId = Protocol::ReadWire<uint16_t>(message);
  KVX_LOG_VALUE("pResponse->GetMethodId ()", "%u", static_cast<unsigned>(methodId));
  if (methodId == kDeviceEventId) {
    if (size < kDeviceEventSize) {
      KVX_LOG_ERROR_CODE(size, "not enough data in buffer");
      return PipeMessageKind::Dropped;
    }
    event.id = kDeviceEventId;
    std::memcpy(&event.DeviceCallback, message + Protocol::kMessageHeadSize,
                sizeof(event.DeviceCallback));
    return PipeMessageKind::DeviceEvent;
  }
  if (methodId == kReconnectId) {
    std::memset(&event, 0, sizeof(event));
    event.id = kReconnectId;
    return PipeMessageKind::Reconnect;
  }
  return PipeMessageKind::Response;
}

std::optional<DeviceCallbackCall> PrepareDeviceCallback(RemoteEvent& event,
                                                        ClientDriveForm driveForm) {
  Protocol::DeviceCallbackParams& params = event.DeviceCallback;
  Protocol::TerminateTextField(params.StringParam);
  const uint32_t which = params.StringParamReplaceWhichParam;
  if (which != Protocol::kStringParamNone && which != Protocol::kStringParamReplacesParam1 &&
      which != Protocol::kStringParamReplacesParam2) {
    KVX_LOG_ERROR_CODE(which, "invalid re.DeviceCallback.StringParamReplaceWhichParam value");
    return std::nullopt;
  }
  KVX_LOG_INFO("calling DeviceCallback in HidManagerRemote::RemoteEventProcessor");
  DeviceCallbackCall call{params.devInstance, params.devId, params.uMsg, params.dwParam1,
                          params.dwParam2};
  if (Param1IsAddress(params)) call.param1 = 0;
  if (Param2IsAddress(params)) call.param2 = 0;
  if (which == Protocol::kStringParamReplacesParam1) {
    if (params.uMsg == Protocol::kDeviceMessageDriveReady) {
      ConvertKRTPath(params.StringParam, Protocol::kStringParamSize, driveForm);
    }
    call.param1 = AddressOf(params.StringParam);
  } else if (which == Protocol::kStringParamReplacesParam2) {
    call.param2 = AddressOf(params.StringParam);
  }
  return call;
}

}  // namespace ServerRemote
