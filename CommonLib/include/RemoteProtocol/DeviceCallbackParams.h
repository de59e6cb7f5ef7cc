// The device event (method 200) that the client sends for one call of the device callback:
// {u16 200, u32 0, DeviceCallbackParams}. A text or record that a callback parameter points to
// travels in StringParam; the parameter it replaces is sent as 0, so that no local address
// ever reaches the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CommonLib/Log.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/WireBytes.h"

namespace RemoteProtocol {

// Device messages whose parameters the event rewrites.
constexpr uint32_t kDeviceMessageDeviceChange = 3;
constexpr uint32_t kDeviceMessageBarcode = 4;
constexpr uint32_t kDeviceMessageDriveReady = 5;
constexpr uint32_t kDeviceMessageThirdPartyDeviceConnected = 11;
// Connect codes of the device-change message that come with an arrival description.
constexpr uint64_t kConnectDeviceArrived = 40;
constexpr uint64_t kConnectDeviceArrivedAfterResume = 42;

constexpr uint32_t kStringParamSize = 260;
constexpr uint32_t kArrivalDescriptionSize = 24;
constexpr uint32_t kArrivalNumberOfDevicesOffset = 20;
constexpr uint32_t kThirdPartyDeviceRecordSize = 260;

// Which callback parameter StringParam stands for.
constexpr uint32_t kStringParamNone = 0;
constexpr uint32_t kStringParamReplacesParam1 = 1;
constexpr uint32_t kStringParamReplacesParam2 = 2;

#pragma pack(push, 1)
struct DeviceCallbackParams {
  uint32_t devInstance;
  uint32_t devId;
  uint32_t uMsg;
  uint64_t dwParam1;
  uint64_t dwParam2;
  uint32_t StringParamReplaceWhichParam;
  char StringParam[kStringParamSize];
};

struct DeviceEventMessage {
  uint16_t methodId;
  uint32_t selector;
  DeviceCallbackParams params;
};
#pragma pack(pop)

static_assert(sizeof(DeviceCallbackParams) == 292, "event record is 292 bytes");
static_assert(sizeof(DeviceEventMessage) == 298, "event payload is 298 bytes");

// What the client knows about the remote client an event belongs to.
struct DeviceEventClientState {
  bool deviceInfoOnConnect = false;
  const char* driveRedirectionPath = nullptr;  // replaces the local drive text of message 5
};

namespace detail {
inline const void* ParamPointer(uint64_t param) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(param));
}
}  // namespace detail

// Fills the event record from one device-callback call. Parameters that carry a pointer
// (barcode text, arrival description, other maker's record) are read here, while the call
// lasts; a null pointer leaves StringParam zero.
inline DeviceCallbackParams BuildDeviceCallbackParams(uint32_t devInstance, uint32_t devId,
                                                      uint32_t uMsg, uint64_t dwParam1,
                                                      uint64_t dwParam2,
                                                      const DeviceEventClientState& state) {
  DeviceCallbackParams params;
  std::memset(&params, 0, sizeof(params));
  params.devInstance = devInstance;
  params.devId = devId;
  params.uMsg = uMsg;
  params.dwParam1 = dwParam1;
  params.dwParam2 = dwParam2;
  params.StringParamReplaceWhichParam = kStringParamNone;

  switch (uMsg) {
    case kDeviceMessageDeviceChange:
      if (dwParam1 == kConnectDeviceArrived || dwParam1 == kConnectDeviceArrivedAfterResume) {
        // The arrival description is a local address: it travels only as the record itself.
        params.dwParam2 = 0;
        if (state.deviceInfoOnConnect) {
          KVX_LOG_INFO("KVXUSB_DBT_DEVICEARRIVAL: dwParam2 is struct");
          params.StringParamReplaceWhichParam = kStringParamReplacesParam2;
          if (const void* arrival = detail::ParamPointer(dwParam2)) {
            std::memcpy(params.StringParam, arrival, kArrivalDescriptionSize);
            KVX_LOG_VALUE("NumberOfDevices", "%u",
                          static_cast<unsigned>(ReadWire<uint16_t>(
                              reinterpret_cast<const uint8_t*>(params.StringParam) +
                              kArrivalNumberOfDevicesOffset)));
          }
        }
      }
      break;
    case kDeviceMessageBarcode:
      KVX_LOG_INFO("KVXUSB_MSG_BARCODE: dwParam1 is a string");
      params.StringParamReplaceWhichParam = kStringParamReplacesParam1;
      params.dwParam1 = 0;
      CopyTextToField(params.StringParam, kStringParamSize,
                      static_cast<const char*>(detail::ParamPointer(dwParam1)));
      break;
    case kDeviceMessageDriveReady:
      KVX_LOG_INFO("KVXUSB_MSG_DRIVE_READY: dwParam1 is a string");
      params.StringParamReplaceWhichParam = kStringParamReplacesParam1;
      params.dwParam1 = 0;
      CopyTextToField(params.StringParam, kStringParamSize, state.driveRedirectionPath);
      break;
    case kDeviceMessageThirdPartyDeviceConnected:
      KVX_LOG_INFO("KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED: dwParam2 is struct");
      params.StringParamReplaceWhichParam = kStringParamReplacesParam2;
      params.dwParam2 = 0;
      if (const void* record = detail::ParamPointer(dwParam2)) {
        std::memcpy(params.StringParam, record, kThirdPartyDeviceRecordSize);
      }
      break;
    default:
      break;
  }
  return params;
}

// The event as it goes on the wire, built in place (the device's thread sends it as it is).
inline DeviceEventMessage MakeDeviceEventMessage(const DeviceCallbackParams& params) {
  DeviceEventMessage message{};
  message.methodId = ToWire(HidManagerRemoteMethodId::DeviceEvent);
  message.selector = 0;
  message.params = params;
  return message;
}

// The 298 payload bytes of the event (without the client id).
inline std::vector<uint8_t> BuildDeviceEventMessage(const DeviceCallbackParams& params) {
  const DeviceEventMessage message = MakeDeviceEventMessage(params);
  std::vector<uint8_t> buffer;
  AppendWire(buffer, message);
  return buffer;
}

}  // namespace RemoteProtocol
