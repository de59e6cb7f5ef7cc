// Every method of the remote HID-manager protocol, one row each (RemoteMethodRow.h says what a
// row holds):
//
//   ROW(Name, Kind, Result, Args...)
//
// becomes the type Method::Name, a MethodRow with the id HidManagerRemoteMethodId::Name and the
// name "Name", and a place in HidManagerRemoteMethods, the list the client end dispatches over.
// A new method is a new id and a new row; the client end then refuses to build until it has the
// method's step.
//
// The device records and the interface's enumerations are the device library's; its two headers
// used here are OS-free and header-only.
#pragma once

#include <cstdint>
#include <vector>

#include "RemoteProtocol/DeviceOperationExtensionRecords.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"
#include "RemoteProtocol/RemoteMethodRow.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerEnums.h"

namespace RemoteProtocol {
namespace Method {

// Short names of the records that several rows carry.
using FileListBasic = HidManagerRemote_GetFileList_BasicResponse;
using FileListWithHeaders = HidManagerRemote_GetFileList_HeaderResponse;
using FileListRequest = HidManagerRemote_GetFileList_Request;
using FileOpenRequest = HidManagerRemote_CopyFileFromDeviceOpen_Request;
using FileOpenResponse = HidManagerRemote_CopyFileFromDeviceOpen_Response;
using RawBytes = std::vector<uint8_t>;

}  // namespace Method

// The rows, in id order.
#define KVX_HID_MANAGER_REMOTE_METHODS(ROW)                                                        \
  /* The first generation: plain requests and answers. */                                          \
  ROW(Open, ActionPlain, void, int32_t)                                                            \
  ROW(Close, ActionPlain, void)                                                                    \
  ROW(Activate, ActionPlain, void)                                                                 \
  ROW(Deactivate, ActionPlain, void)                                                               \
  ROW(GetZMRNumber, FunctionPlain, uint16_t)                                                       \
  ROW(GetSerialNumber, FunctionPlain, HidManagerRemote_GetSerialNumber)                            \
  ROW(SetLED, ActionPlain, void, int32_t, int32_t, int32_t)                                        \
  ROW(AssignButtonToEvent, ActionPlain, void, ConfigButtons, ConfigEvents)                         \
  ROW(GetButtonEvent, FunctionPlain, ConfigEvents, ConfigButtons)                                  \
  ROW(SetBarcodeTriggerButton, ActionPlain, void, ConfigButtons, int32_t)                          \
  ROW(GetBarcodeTriggerButton, FunctionPlain, int32_t, ConfigButtons)                              \
  ROW(SetDeviceConfigurationValue, ActionPlain, void, uint32_t)                                    \
  ROW(GetDeviceConfigurationValue, FunctionPlain, uint32_t)                                        \
  ROW(SetDeviceConfiguration01, ActionPlain, void, KVXUSB_DeviceConfiguration_01)                  \
  ROW(GetDeviceConfiguration01, FunctionPlain, KVXUSB_DeviceConfiguration_01)                      \
  ROW(GetDeviceStatus01, FunctionPlain, KVXUSB_DeviceStatus_01)                                    \
  ROW(SetTrackballSensitivity, ActionPlain, void, TrackballSensitivity)                            \
  ROW(GetTrackballSensitivity, FunctionPlain, TrackballSensitivity)                                \
  ROW(WriteCodepage, ActionPlain, void, uint16_t, uint16_t, uint8_t)                               \
  ROW(ReadCodepage, FunctionPlain, HidManagerRemote_ReadCodepage, uint16_t, uint16_t, uint8_t)     \
  ROW(GetNumHidDevices, ActionPlain, void)                                                         \
  ROW(DisplayState, ActionPlain, void, uint32_t)                                                   \
  ROW(SetCommandMode, ActionPlain, void, uint32_t)                                                 \
  ROW(GetDeviceInfo01, FunctionPlain, KVXUSB_DeviceInfo_01)                                        \
  ROW(GetDeviceInfoFromId01, FunctionPlain, KVXUSB_DeviceInfo_01)                                  \
  ROW(SetDirectMode, ActionPlain, void, int32_t)                                                   \
  ROW(GetDirectMode, FunctionPlain, int32_t)                                                       \
  ROW(SetLedMode, ActionPlain, void, uint32_t)                                                     \
  ROW(GetProductString, FunctionPlain, HidManagerRemote_GetProductString)                          \
  ROW(GetFeatureIdentifier, FunctionPlain, uint16_t)                                               \
  ROW(TransferSettings, FunctionPlain, HidManagerRemote_TransferSettings,                          \
      HidManagerRemote_TransferSettings)                                                           \
  ROW(SetCommandModeEx, FunctionPlain, HidManagerRemote_SetCommandModeEx,                          \
      HidManagerRemote_SetCommandModeEx)                                                           \
  ROW(AssignButtonToMessage, ActionPlain, void, uint32_t, uint32_t)                                \
  ROW(GetButtonMessage, FunctionPlain, uint32_t, uint32_t)                                         \
  ROW(UpgradeFirmwareStart, ActionPlain, void, HidManagerRemote_UpgradeFirmware_Start)             \
  ROW(UpgradeFirmwareChunk, ActionPlain, void, HidManagerRemote_UpgradeFirmware_Chunk)             \
  ROW(GetLastButtonEvents, FunctionPlain, HidManagerRemote_GetLastButtonEvents)                    \
  ROW(OpenWithOrvelloSupport, ActionPlain, void, int32_t, OrvelloSupport)                          \
  ROW(GetFileList, FunctionPlain, FileListBasic, FileListRequest)                                  \
  ROW(CopyFileFromDeviceOpen, FunctionPlain, FileOpenResponse, FileOpenRequest)                    \
  ROW(CopyFileFromDeviceReadChunk, FunctionPlain,                                                  \
      HidManagerRemote_CopyFileFromDeviceReadChunk_Response, uint64_t)                             \
  ROW(BasicFileOperationsSupported, ActionPlain, void)                                             \
  ROW(DeleteFileOnDevice, FunctionPlain, HidManagerRemote_DeleteFileOnDevice_Response,             \
      HidManagerRemote_DeleteFileOnDevice_Request)                                                 \
  ROW(GetFileListWithHeadersSupported, ActionPlain, void)                                          \
  ROW(GetFileListWithHeaders, FunctionPlain, FileListWithHeaders, FileListRequest)                 \
  ROW(CopyFileToDeviceOpen, FunctionPlain, FileOpenResponse, FileOpenRequest)                      \
  ROW(CopyFileToDeviceWriteChunk, FunctionPlain,                                                   \
      HidManagerRemote_CopyFileToDeviceWriteChunk_Response,                                        \
      HidManagerRemote_CopyFileToDeviceWriteChunk_Request)                                         \
  /* The later generations: everything in a container. */                                          \
  ROW(SetEventMode, ActionContainer, void, EventMode)                                              \
  ROW(GetEventMode, FunctionContainer, EventMode)                                                  \
  ROW(ResetToFactoryDefaults, ActionContainer, void)                                               \
  ROW(GetDeviceStatusVariableLength, FunctionContainer, _KVXUSB_DeviceStatus)                      \
  ROW(SetDeviceConfiguration02, ActionContainer, void, KVXUSB_DeviceConfiguration_02)              \
  ROW(GetDeviceConfiguration02, FunctionContainer, KVXUSB_DeviceConfiguration_02)                  \
  ROW(GetClientProtocolVersion, FunctionContainer, uint32_t)                                       \
  ROW(GetDeviceInfo02, FunctionContainer, KVXUSB_DeviceInfo_02)                                    \
  ROW(GetDeviceInfoFromId02, FunctionContainer, KVXUSB_DeviceInfo_02)                              \
  ROW(AssignButtonToKeyboardEvent, ActionContainer, void, ConfigButtons,                           \
      KeyboardButtonConfigurationArgs)                                                             \
  ROW(GetButtonKeyboardEvent, FunctionContainer, KeyboardButtonConfigurationArgs, ConfigButtons)   \
  ROW(AssignButtonToBrowserEvent, ActionContainer, void, ConfigButtons,                            \
      KeyboardButtonConfigurationArgs)                                                             \
  ROW(GetButtonBrowserEvent, FunctionContainer, KeyboardButtonConfigurationArgs, ConfigButtons)    \
  ROW(AssignButtonToWindowsSREvent, ActionContainer, void, ConfigButtons,                          \
      KeyboardButtonConfigurationArgs)                                                             \
  ROW(GetButtonWindowsSREvent, FunctionContainer, KeyboardButtonConfigurationArgs, ConfigButtons)  \
  ROW(AssignButtonToDragonForWindowsEvent, ActionContainer, void, ConfigButtons,                   \
      KeyboardButtonConfigurationArgs)                                                             \
  ROW(GetButtonDragonForWindowsEvent, FunctionContainer, KeyboardButtonConfigurationArgs,          \
      ConfigButtons)                                                                               \
  ROW(SetGQTConfiguration, ActionContainer, void, uint32_t)                                        \
  ROW(GetGQTConfiguration, FunctionContainer, uint32_t)                                            \
  ROW(OpenWithOrvelloAndQuenmarkSupport, ActionContainer, void, int32_t, OrvelloSupport,           \
      QuenmarkSupport)                                                                             \
  ROW(SetDeviceConfigurationVariableLength, StructAction, void, _KVXUSB_DeviceConfiguration)       \
  ROW(GetDeviceConfigurationVariableLength, StructResponse, _KVXUSB_DeviceConfiguration)           \
  ROW(EnableDeviceConnectedWithDeviceInfo, ActionContainer, void, int32_t)                         \
  ROW(GetDeviceConnectedWithDeviceInfoEnabled, FunctionContainer, int32_t)                         \
  ROW(GetAllDeviceDescriptions, VectorResponse, std::vector<_KVXUSB_DeviceDescription>)            \
  ROW(OpenWithOrvelloAndQuenmarkAndDolvane4Support, ActionContainer, void,                         \
      OpenWithOrvelloAndQuenmarkAndDolvane4Args)                                                   \
  ROW(GetFileListWithHeadersAndOlympusFolders, FunctionContainer, FileListWithHeaders,             \
      FileListRequest)                                                                             \
  ROW(ExtensionGetDeviceInfoFromIndex, RawResponse, RawBytes)                                      \
  ROW(ExtensionGetDeviceInfoFromId, RawResponse, RawBytes)                                         \
  ROW(ExtensionGetKRTSettingsExtended, StructResponse, KRTSettingsExtended)                        \
  ROW(ExtensionTessalineCombinedInitialization, RawResponse, RawBytes)                             \
  ROW(GetFileListWithHeadersAndOlympusDSSHeaders, FunctionContainer, FileListWithHeaders,          \
      FileListRequest)                                                                             \
  ROW(GetFileListWithHeadersAndOlympusFoldersAndOlympusDSSHeaders, FunctionContainer,              \
      FileListWithHeaders, FileListRequest)                                                        \
  ROW(GetProtocolFeatures, FunctionContainer, GetProtocolFeaturesResponse)                         \
  ROW(GetClientInfo, FunctionContainer, GetClientInfoResponse)                                     \
  ROW(GetAll3rdPartyDevices, VectorResponse, std::vector<KVXUSB_3rdPartyDevice>)                   \
  ROW(GetDeviceInfoVariableLength, StructResponse, _KVXUSB_DeviceInfo)                             \
  ROW(GetDeviceInfoFromIdVariableLength, StructResponse, _KVXUSB_DeviceInfo)


namespace Method {

#define KVX_DECLARE_ROW(Name, Kind, ...)                                                 \
  struct Name                                                                            \
      : MethodRow<HidManagerRemoteMethodId::Name, RemoteMethodKind::Kind, __VA_ARGS__> { \
    static constexpr const char* kName = #Name;                                          \
  };
KVX_HID_MANAGER_REMOTE_METHODS(KVX_DECLARE_ROW)
#undef KVX_DECLARE_ROW

}  // namespace Method

namespace detail {
// The list macro writes ", Method::Name" per row; the leading void only absorbs the first comma.
template <typename Void, typename... Rows>
struct ListAfterVoid {
  using Type = MethodList<Rows...>;
};
}  // namespace detail

#define KVX_LIST_ROW(Name, ...) , Method::Name
using HidManagerRemoteMethods =
    detail::ListAfterVoid<void KVX_HID_MANAGER_REMOTE_METHODS(KVX_LIST_ROW)>::Type;
#undef KVX_LIST_ROW

static_assert(HidManagerRemoteMethods::IdsAreUnique(), "one row per method id");

}  // namespace RemoteProtocol
