// The client end of every remote method: one step per method, which runs the method's one
// HID-manager operation or client step. Decoding, answering and sizes come from the method's
// row (RemoteProtocol/HidManagerRemoteMethods.h) through the marshalling its kind chooses.
#include "ClientLib/RemoteMethodDispatch.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ClientLib/IRemoteMethodClient.h"
#include "ClientLib/RemoteMethodMarshalling.h"
#include "CommonLib/Log.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"
#include "RemoteProtocol/WireBytes.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

using namespace RemoteProtocol;

namespace {

// ---------------------------------------------------------------------------------------------
// Shared steps.

uint32_t Selector(const RemoteMethodCall& call) { return call.request.hidDevIdOrIndex; }

// The remote side sees its own drive-redirection path in place of the local drive text.
void ReplaceDeviceData(const RemoteMethodCall& call, _KVXUSB_DeviceInfo& info) {
  std::string path = call.client.DriveRedirectionServerPath(call.request.clientId);
  CopyTextToField(info.strDeviceData, sizeof(info.strDeviceData), path.c_str());
}

// Device information by list position or by selector, with strDeviceData replaced.
uint32_t ReadDeviceInfo(const RemoteMethodCall& call, bool byPosition, _KVXUSB_DeviceInfo& info) {
  std::memset(&info, 0, sizeof(info));
  uint32_t status = byPosition ? call.manager.GetDeviceInfo(Selector(call), &info)
                               : call.manager.GetDeviceInfoFromId(Selector(call), &info);
  ReplaceDeviceData(call, info);
  return status;
}

template <typename Version>
uint32_t ReadDeviceInfoVersion(const RemoteMethodCall& call, bool byPosition, Version& out) {
  _KVXUSB_DeviceInfo info;
  uint32_t status = ReadDeviceInfo(call, byPosition, info);
  out = kvxusb::CutToVersion<Version>(info);
  return status;
}

template <typename Version>
uint32_t ReadConfigurationVersion(const RemoteMethodCall& call, Version& out) {
  _KVXUSB_DeviceConfiguration configuration;
  std::memset(&configuration, 0, sizeof(configuration));
  uint32_t status = call.manager.GetDeviceConfiguration(Selector(call), &configuration);
  out = kvxusb::CutToVersion<Version>(configuration);
  return status;
}

template <typename Version>
uint32_t WriteConfigurationVersion(const RemoteMethodCall& call, const Version& version) {
  return call.manager.SetDeviceConfiguration(
      Selector(call), kvxusb::WidenFromVersion<_KVXUSB_DeviceConfiguration>(version));
}

// A text read into a buffer of the field's size; copied only when the read succeeded, so a
// failed read answers an all-zero text.
template <size_t N, typename Read>
uint32_t ReadText(char (&field)[N], Read read) {
  char text[N] = {};
  uint32_t status = read(text, static_cast<uint32_t>(N));
  if (status == ERR_NONE) {
    TerminateTextField(text);
    CopyTextToField(field, N, text);
  }
  return status;
}

uint32_t Open(const RemoteMethodCall& call, int32_t bOlympusSupport, uint32_t orvello,
              uint32_t quenmark, uint32_t dolvane4) {
  RemoteOpenRequest open;
  open.methodId = call.request.methodId;
  open.hidDevId = Selector(call);
  open.bOlympusSupport = bOlympusSupport;
  open.orvelloSupport = orvello;
  open.quenmarkSupport = quenmark;
  open.dolvane4Support = dolvane4;
  return call.client.OpenHidManager(call.request.clientId, open);
}

// The file methods answer 0 when the remote client has its file-operation client (the outcome
// travels in the record), 11 with a zero record when it has none.
template <typename Operation>
uint32_t WithFileOperations(const RemoteMethodCall& call, Operation&& operation) {
  IRemoteFileOperations* files = call.client.FileOperations(call.request.clientId);
  if (files == nullptr) {
    KVX_LOG_ERROR_CODE(call.request.clientId, "RemoteFileOperationClient not found");
    return kResultFailure;
  }
  operation(*files);
  return kResultSuccess;
}

// The file name is the peer's: it ends within its field whatever was sent.
HidManagerRemote_CopyFileFromDeviceOpen_Request TerminatedFileRequest(
    HidManagerRemote_CopyFileFromDeviceOpen_Request request) {
  TerminateTextField(request.FileName);
  return request;
}

uint32_t HeaderFileList(const RemoteMethodCall& call,
                        const HidManagerRemote_GetFileList_Request& request,
                        HidManagerRemote_GetFileList_HeaderResponse& response,
                        bool withOlympusFolders, bool withOlympusDSSHeaders) {
  return WithFileOperations(call, [&](IRemoteFileOperations& files) {
    files.GetFileList(request, response, withOlympusFolders, withOlympusDSSHeaders);
  });
}

// The assignments of a button to a keyboard-like event (410, 412, 414, 416) take the internal
// event as 16 bits; the browser-like ones also take a flag that the protocol does not carry: 0.
template <typename Assign>
uint32_t AssignKeyboardLike(const KeyboardButtonConfigurationArgs& args, Assign assign) {
  return assign(args.uMod, args.uUsage, static_cast<uint16_t>(args.internalEvent));
}

// The reads of such an assignment (411, 413, 415, 417); a flag the read also answers is not
// carried by the protocol.
template <typename Read>
uint32_t ReadKeyboardLike(KeyboardButtonConfigurationArgs& out, Read read) {
  uint16_t uMod = 0;
  uint16_t uUsage = 0;
  uint32_t internalEvent = 0;
  uint32_t status = read(&uMod, &uUsage, &internalEvent);
  out.uMod = uMod;
  out.uUsage = uUsage;
  out.internalEvent = internalEvent;
  return status;
}

// ---------------------------------------------------------------------------------------------
// The steps, in id order: Run(row, call, arguments..., result out) returns the answer's result.

uint32_t Run(Method::Open, const RemoteMethodCall& call, int32_t bOlympusSupport) {
  return Open(call, bOlympusSupport, ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
              DOLVANE4_SUPPORT_NONE);
}

uint32_t Run(Method::Close, const RemoteMethodCall& call) {
  return call.client.CloseHidManager(call.request.clientId, Selector(call));
}

uint32_t Run(Method::Activate, const RemoteMethodCall& call) {
  return call.manager.Activate(Selector(call), 0);
}

uint32_t Run(Method::Deactivate, const RemoteMethodCall& call) {
  return call.manager.Deactivate(Selector(call));
}

uint32_t Run(Method::GetZMRNumber, const RemoteMethodCall& call, uint16_t& number) {
  return call.manager.GetZMRNumber(Selector(call), &number);
}

uint32_t Run(Method::GetSerialNumber, const RemoteMethodCall& call,
             HidManagerRemote_GetSerialNumber& out) {
  return ReadText(out.text, [&](char* text, uint32_t size) {
    return call.manager.GetSerialNumber(Selector(call), text, size);
  });
}

uint32_t Run(Method::SetLED, const RemoteMethodCall& call, int32_t ledIndex, int32_t offset,
             int32_t ledState) {
  return call.manager.SetLED(Selector(call), static_cast<uint32_t>(ledIndex),
                             static_cast<uint32_t>(offset), static_cast<uint32_t>(ledState));
}

uint32_t Run(Method::AssignButtonToEvent, const RemoteMethodCall& call, ConfigButtons button,
             ConfigEvents event) {
  return call.manager.AssignButtonToEvent(Selector(call), button, event);
}

uint32_t Run(Method::GetButtonEvent, const RemoteMethodCall& call, ConfigButtons button,
             ConfigEvents& event) {
  return call.manager.GetButtonEvent(Selector(call), button, &event);
}

uint32_t Run(Method::SetBarcodeTriggerButton, const RemoteMethodCall& call, ConfigButtons button,
             int32_t trigger) {
  return call.manager.SetBarcodeTriggerButton(Selector(call), button, trigger);
}

uint32_t Run(Method::GetBarcodeTriggerButton, const RemoteMethodCall& call, ConfigButtons button,
             int32_t& trigger) {
  return call.manager.GetBarcodeTriggerButton(Selector(call), button, &trigger);
}

uint32_t Run(Method::SetDeviceConfigurationValue, const RemoteMethodCall& call, uint32_t flags) {
  return call.manager.SetDeviceConfiguration(Selector(call), flags);
}

uint32_t Run(Method::GetDeviceConfigurationValue, const RemoteMethodCall& call, uint32_t& flags) {
  return call.manager.GetDeviceConfiguration(Selector(call), &flags);
}

uint32_t Run(Method::SetDeviceConfiguration01, const RemoteMethodCall& call,
             const KVXUSB_DeviceConfiguration_01& record) {
  return WriteConfigurationVersion(call, record);
}

uint32_t Run(Method::GetDeviceConfiguration01, const RemoteMethodCall& call,
             KVXUSB_DeviceConfiguration_01& out) {
  return ReadConfigurationVersion(call, out);
}

uint32_t Run(Method::GetDeviceStatus01, const RemoteMethodCall& call,
             KVXUSB_DeviceStatus_01& out) {
  _KVXUSB_DeviceStatus status;
  std::memset(&status, 0, sizeof(status));
  uint32_t result = call.manager.GetDeviceStatus(Selector(call), &status);
  out = kvxusb::CutToVersion<KVXUSB_DeviceStatus_01>(status);
  return result;
}

uint32_t Run(Method::SetTrackballSensitivity, const RemoteMethodCall& call,
             TrackballSensitivity sensitivity) {
  return call.manager.SetTrackballSensitivity(Selector(call), sensitivity);
}

uint32_t Run(Method::GetTrackballSensitivity, const RemoteMethodCall& call,
             TrackballSensitivity& sensitivity) {
  return call.manager.GetTrackballSensitivity(Selector(call), &sensitivity);
}

uint32_t Run(Method::WriteCodepage, const RemoteMethodCall& call, uint16_t first, uint16_t second,
             uint8_t third) {
  return call.manager.WriteCodepage(Selector(call), first, second, third);
}

// The three values are in-out: they start as the request's.
uint32_t Run(Method::ReadCodepage, const RemoteMethodCall& call, uint16_t first, uint16_t second,
             uint8_t third, HidManagerRemote_ReadCodepage& out) {
  uint32_t status = call.manager.ReadCodepage(Selector(call), &first, &second, &third);
  out.first = first;
  out.second = second;
  out.third = third;
  return status;
}

// The count is the result.
uint32_t Run(Method::GetNumHidDevices, const RemoteMethodCall& call) {
  return call.manager.GetNumHidDevices(Selector(call));
}

uint32_t Run(Method::DisplayState, const RemoteMethodCall& call, uint32_t state) {
  return call.manager.DisplayState(Selector(call), state);
}

uint32_t Run(Method::SetCommandMode, const RemoteMethodCall& call, uint32_t mode) {
  return call.manager.SetCommandMode(Selector(call), mode);
}

uint32_t Run(Method::GetDeviceInfo01, const RemoteMethodCall& call, KVXUSB_DeviceInfo_01& out) {
  return ReadDeviceInfoVersion(call, true, out);
}

uint32_t Run(Method::GetDeviceInfoFromId01, const RemoteMethodCall& call,
             KVXUSB_DeviceInfo_01& out) {
  return ReadDeviceInfoVersion(call, false, out);
}

uint32_t Run(Method::SetDirectMode, const RemoteMethodCall& call, int32_t on) {
  return call.manager.SetDirectMode(Selector(call), static_cast<uint32_t>(on));
}

uint32_t Run(Method::GetDirectMode, const RemoteMethodCall& call, int32_t& out) {
  uint32_t on = 0;
  uint32_t status = call.manager.GetDirectMode(&on);
  out = static_cast<int32_t>(on);
  return status;
}

uint32_t Run(Method::SetLedMode, const RemoteMethodCall& call, uint32_t code) {
  return call.manager.SetLedMode(Selector(call), code);
}

uint32_t Run(Method::GetProductString, const RemoteMethodCall& call,
             HidManagerRemote_GetProductString& out) {
  return ReadText(out.text, [&](char* text, uint32_t size) {
    return call.manager.GetProductString(Selector(call), text, size);
  });
}

uint32_t Run(Method::GetFeatureIdentifier, const RemoteMethodCall& call, uint16_t& identifier) {
  return call.manager.GetFeatureIdentifier(Selector(call), &identifier);
}

// The block is in-out; the answer's transfer code is 0.
uint32_t Run(Method::TransferSettings, const RemoteMethodCall& call,
             const HidManagerRemote_TransferSettings& request,
             HidManagerRemote_TransferSettings& out) {
  std::memcpy(out.data, request.data, sizeof(out.data));
  out.transferCode = 0;
  return call.manager.TransferSettings(Selector(call), request.transferCode, out.data);
}

// Both blocks are in-out; the answer is the whole record as the call left it.
uint32_t Run(Method::SetCommandModeEx, const RemoteMethodCall& call,
             const HidManagerRemote_SetCommandModeEx& request,
             HidManagerRemote_SetCommandModeEx& out) {
  out = request;
  return call.manager.SetCommandModeEx(Selector(call), out.Mode, out.Data1, out.Data2);
}

uint32_t Run(Method::AssignButtonToMessage, const RemoteMethodCall& call, uint32_t button,
             uint32_t message) {
  return call.manager.AssignButtonToMessage(Selector(call), button, message, 0);
}

uint32_t Run(Method::GetButtonMessage, const RemoteMethodCall& call, uint32_t button,
             uint32_t& message) {
  uint32_t alternate = 0;  // not carried by the protocol
  return call.manager.GetButtonMessage(Selector(call), button, &message, &alternate);
}

uint32_t Run(Method::UpgradeFirmwareStart, const RemoteMethodCall& call,
             const HidManagerRemote_UpgradeFirmware_Start& start) {
  return call.client.FirmwareUpgradeBegin(start);
}

uint32_t Run(Method::UpgradeFirmwareChunk, const RemoteMethodCall& call,
             const HidManagerRemote_UpgradeFirmware_Chunk& chunk) {
  return call.client.FirmwareUpgradeAddChunk(call.manager, Selector(call), chunk);
}

uint32_t Run(Method::GetLastButtonEvents, const RemoteMethodCall& call,
             HidManagerRemote_GetLastButtonEvents& out) {
  uint16_t first = 0;
  uint16_t second = 0;
  uint32_t status = call.manager.GetLastButtonEvents(Selector(call), &first, &second);
  out.first = first;
  out.second = second;
  return status;
}

uint32_t Run(Method::OpenWithOrvelloSupport, const RemoteMethodCall& call, int32_t bOlympusSupport,
             OrvelloSupport orvello) {
  return Open(call, bOlympusSupport, orvello, QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE);
}

uint32_t Run(Method::GetFileList, const RemoteMethodCall& call,
             const HidManagerRemote_GetFileList_Request& request,
             HidManagerRemote_GetFileList_BasicResponse& response) {
  return WithFileOperations(
      call, [&](IRemoteFileOperations& files) { files.GetFileList(request, response); });
}

uint32_t Run(Method::CopyFileFromDeviceOpen, const RemoteMethodCall& call,
             const HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
             HidManagerRemote_CopyFileFromDeviceOpen_Response& response) {
  return WithFileOperations(call, [&](IRemoteFileOperations& files) {
    files.CopyFileFromDeviceOpen(TerminatedFileRequest(request), response);
  });
}

uint32_t Run(Method::CopyFileFromDeviceReadChunk, const RemoteMethodCall& call,
             uint64_t transferId, HidManagerRemote_CopyFileFromDeviceReadChunk_Response& response) {
  return WithFileOperations(call, [&](IRemoteFileOperations& files) {
    files.CopyFileFromDeviceReadChunk(transferId, response);
  });
}

// The probes of the file-operation generations answer 0 without touching anything.
uint32_t Run(Method::BasicFileOperationsSupported, const RemoteMethodCall&) {
  return kResultSuccess;
}

uint32_t Run(Method::DeleteFileOnDevice, const RemoteMethodCall& call,
             const HidManagerRemote_DeleteFileOnDevice_Request& request,
             HidManagerRemote_DeleteFileOnDevice_Response& response) {
  return WithFileOperations(call, [&](IRemoteFileOperations& files) {
    files.DeleteFileOnDevice(TerminatedFileRequest(request), response);
  });
}

uint32_t Run(Method::GetFileListWithHeadersSupported, const RemoteMethodCall&) {
  return kResultSuccess;
}

uint32_t Run(Method::GetFileListWithHeaders, const RemoteMethodCall& call,
             const HidManagerRemote_GetFileList_Request& request,
             HidManagerRemote_GetFileList_HeaderResponse& response) {
  return HeaderFileList(call, request, response, false, false);
}

uint32_t Run(Method::CopyFileToDeviceOpen, const RemoteMethodCall& call,
             const HidManagerRemote_CopyFileFromDeviceOpen_Request& request,
             HidManagerRemote_CopyFileFromDeviceOpen_Response& response) {
  return WithFileOperations(call, [&](IRemoteFileOperations& files) {
    files.CopyFileToDeviceOpen(TerminatedFileRequest(request), response);
  });
}

uint32_t Run(Method::CopyFileToDeviceWriteChunk, const RemoteMethodCall& call,
             const HidManagerRemote_CopyFileToDeviceWriteChunk_Request& request,
             HidManagerRemote_CopyFileToDeviceWriteChunk_Response& response) {
  return WithFileOperations(call, [&](IRemoteFileOperations& files) {
    files.CopyFileToDeviceWriteChunk(request, response);
  });
}

uint32_t Run(Method::SetEventMode, const RemoteMethodCall& call, EventMode mode) {
  return call.manager.SetEventMode(Selector(call), mode);
}

uint32_t Run(Method::GetEventMode, const RemoteMethodCall& call, EventMode& mode) {
  return call.manager.GetEventMode(Selector(call), &mode);
}

uint32_t Run(Method::ResetToFactoryDefaults, const RemoteMethodCall& call) {
  return call.manager.ResetToFactoryDefaults(Selector(call));
}

uint32_t Run(Method::GetDeviceStatusVariableLength, const RemoteMethodCall& call,
             _KVXUSB_DeviceStatus& status) {
  return call.manager.GetDeviceStatus(Selector(call), &status);
}

uint32_t Run(Method::SetDeviceConfiguration02, const RemoteMethodCall& call,
             const KVXUSB_DeviceConfiguration_02& record) {
  return WriteConfigurationVersion(call, record);
}

uint32_t Run(Method::GetDeviceConfiguration02, const RemoteMethodCall& call,
             KVXUSB_DeviceConfiguration_02& out) {
  return ReadConfigurationVersion(call, out);
}

uint32_t Run(Method::GetClientProtocolVersion, const RemoteMethodCall&, uint32_t& level) {
  level = kClientProtocolLevel;
  return kResultSuccess;
}

uint32_t Run(Method::GetDeviceInfo02, const RemoteMethodCall& call, KVXUSB_DeviceInfo_02& out) {
  return ReadDeviceInfoVersion(call, true, out);
}

uint32_t Run(Method::GetDeviceInfoFromId02, const RemoteMethodCall& call,
             KVXUSB_DeviceInfo_02& out) {
  return ReadDeviceInfoVersion(call, false, out);
}

uint32_t Run(Method::AssignButtonToKeyboardEvent, const RemoteMethodCall& call,
             ConfigButtons button, const KeyboardButtonConfigurationArgs& args) {
  return AssignKeyboardLike(args, [&](uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
    return call.manager.AssignButtonToKeyboardEvent(Selector(call), button, uMod, uUsage,
                                                    internalEvent);
  });
}

uint32_t Run(Method::GetButtonKeyboardEvent, const RemoteMethodCall& call, ConfigButtons button,
             KeyboardButtonConfigurationArgs& out) {
  return ReadKeyboardLike(out, [&](uint16_t* uMod, uint16_t* uUsage, uint32_t* internalEvent) {
    return call.manager.GetButtonKeyboardEvent(Selector(call), button, uMod, uUsage,
                                               internalEvent);
  });
}

uint32_t Run(Method::AssignButtonToBrowserEvent, const RemoteMethodCall& call,
             ConfigButtons button, const KeyboardButtonConfigurationArgs& args) {
  return AssignKeyboardLike(args, [&](uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
    return call.manager.AssignButtonToBrowserEvent(Selector(call), button, uMod, uUsage,
                                                   internalEvent, 0);
  });
}

uint32_t Run(Method::GetButtonBrowserEvent, const RemoteMethodCall& call, ConfigButtons button,
             KeyboardButtonConfigurationArgs& out) {
  return ReadKeyboardLike(out, [&](uint16_t* uMod, uint16_t* uUsage, uint32_t* internalEvent) {
    uint32_t flag = 0;
    return call.manager.GetButtonBrowserEvent(Selector(call), button, uMod, uUsage,
                                              internalEvent, &flag);
  });
}

uint32_t Run(Method::AssignButtonToWindowsSREvent, const RemoteMethodCall& call,
             ConfigButtons button, const KeyboardButtonConfigurationArgs& args) {
  return AssignKeyboardLike(args, [&](uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
    return call.manager.AssignButtonToWindowsSREvent(Selector(call), button, uMod, uUsage,
                                                     internalEvent, 0);
  });
}

uint32_t Run(Method::GetButtonWindowsSREvent, const RemoteMethodCall& call, ConfigButtons button,
             KeyboardButtonConfigurationArgs& out) {
  return ReadKeyboardLike(out, [&](uint16_t* uMod, uint16_t* uUsage, uint32_t* internalEvent) {
    uint32_t flag = 0;
    return call.manager.GetButtonWindowsSREvent(Selector(call), button, uMod, uUsage,
                                                internalEvent, &flag);
  });
}

uint32_t Run(Method::AssignButtonToDragonForWindowsEvent, const RemoteMethodCall& call,
             ConfigButtons button, const KeyboardButtonConfigurationArgs& args) {
  return AssignKeyboardLike(args, [&](uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
    return call.manager.AssignButtonToDragonForWindowsEvent(Selector(call), button, uMod, uUsage,
                                                            internalEvent, 0);
  });
}

uint32_t Run(Method::GetButtonDragonForWindowsEvent, const RemoteMethodCall& call,
             ConfigButtons button, KeyboardButtonConfigurationArgs& out) {
  return ReadKeyboardLike(out, [&](uint16_t* uMod, uint16_t* uUsage, uint32_t* internalEvent) {
    uint32_t flag = 0;
    return call.manager.GetButtonDragonForWindowsEvent(Selector(call), button, uMod, uUsage,
                                                       internalEvent, &flag);
  });
}

uint32_t Run(Method::SetGQTConfiguration, const RemoteMethodCall& call, uint32_t flags) {
  return call.manager.SetGQTConfiguration(flags);
}

uint32_t Run(Method::GetGQTConfiguration, const RemoteMethodCall& call, uint32_t& flags) {
  return call.manager.GetGQTConfiguration(&flags);
}

uint32_t Run(Method::OpenWithOrvelloAndQuenmarkSupport, const RemoteMethodCall& call,
             int32_t bOlympusSupport, OrvelloSupport orvello, QuenmarkSupport quenmark) {
  return Open(call, bOlympusSupport, orvello, quenmark, DOLVANE4_SUPPORT_NONE);
}

uint32_t Run(Method::SetDeviceConfigurationVariableLength, const RemoteMethodCall& call,
             const _KVXUSB_DeviceConfiguration& configuration) {
  return call.manager.SetDeviceConfiguration(Selector(call), configuration);
}

uint32_t Run(Method::GetDeviceConfigurationVariableLength, const RemoteMethodCall& call,
             _KVXUSB_DeviceConfiguration& configuration) {
  return call.manager.GetDeviceConfiguration(Selector(call), &configuration);
}

uint32_t Run(Method::EnableDeviceConnectedWithDeviceInfo, const RemoteMethodCall& call,
             int32_t enable) {
  call.client.SetDeviceInfoOnConnect(call.request.clientId, enable != 0);
  return call.manager.EnableDeviceConnectedWithDeviceInfo(enable);
}

uint32_t Run(Method::GetDeviceConnectedWithDeviceInfoEnabled, const RemoteMethodCall& call,
             int32_t& enabled) {
  return call.manager.GetDeviceConnectedWithDeviceInfoEnabled(&enabled);
}

uint32_t Run(Method::GetAllDeviceDescriptions, const RemoteMethodCall& call,
             std::vector<_KVXUSB_DeviceDescription>& descriptions) {
  return call.manager.GetAllDeviceDescriptions(descriptions);
}

uint32_t Run(Method::OpenWithOrvelloAndQuenmarkAndDolvane4Support, const RemoteMethodCall& call,
             const OpenWithOrvelloAndQuenmarkAndDolvane4Args& args) {
  return Open(call, args.bOlympusSupport, args.OrvelloSupport, args.QuenmarkSupport,
              args.Dolvane4Support);
}

uint32_t Run(Method::GetFileListWithHeadersAndOlympusFolders, const RemoteMethodCall& call,
             const HidManagerRemote_GetFileList_Request& request,
             HidManagerRemote_GetFileList_HeaderResponse& response) {
  return HeaderFileList(call, request, response, true, false);
}

RemoteRawAnswer Run(Method::ExtensionGetDeviceInfoFromIndex, const RemoteMethodCall& call) {
  return call.client.ExtensionGetDeviceInfo(call.manager, true, Selector(call));
}

RemoteRawAnswer Run(Method::ExtensionGetDeviceInfoFromId, const RemoteMethodCall& call) {
  return call.client.ExtensionGetDeviceInfo(call.manager, false, Selector(call));
}

uint32_t Run(Method::ExtensionGetKRTSettingsExtended, const RemoteMethodCall& call,
             KRTSettingsExtended& settings) {
  return call.client.ExtensionGetKRTSettingsExtended(call.manager, Selector(call), settings);
}

// The combined result travels inside the answer; the method's own result is 0.
RemoteRawAnswer Run(Method::ExtensionTessalineCombinedInitialization,
                    const RemoteMethodCall& call) {
  RemoteRawAnswer answer = call.client.ExtensionCombinedInitialization(call.manager);
  if (answer.result == ERR_NONE) call.client.SetDeviceInfoOnConnect(call.request.clientId, true);
  answer.result = kResultSuccess;
  return answer;
}

uint32_t Run(Method::GetFileListWithHeadersAndOlympusDSSHeaders, const RemoteMethodCall& call,
             const HidManagerRemote_GetFileList_Request& request,
             HidManagerRemote_GetFileList_HeaderResponse& response) {
  return HeaderFileList(call, request, response, false, true);
}

uint32_t Run(Method::GetFileListWithHeadersAndOlympusFoldersAndOlympusDSSHeaders,
             const RemoteMethodCall& call, const HidManagerRemote_GetFileList_Request& request,
             HidManagerRemote_GetFileList_HeaderResponse& response) {
  return HeaderFileList(call, request, response, true, true);
}

uint32_t Run(Method::GetProtocolFeatures, const RemoteMethodCall&,
             GetProtocolFeaturesResponse& out) {
  out.protocolLevel = kClientProtocolLevel;
  out.features = kClientProtocolFeatures;
  return kResultSuccess;
}

uint32_t Run(Method::GetClientInfo, const RemoteMethodCall& call, GetClientInfoResponse& out) {
  std::wstring text = call.client.ClientInfoText();
  const size_t capacity = sizeof(out.text) / sizeof(out.text[0]) - 1;
  for (size_t i = 0; i < text.size() && i < capacity && text[i] != L'\0'; ++i) {
    out.text[i] = static_cast<char16_t>(text[i]);
  }
  return kResultSuccess;
}

uint32_t Run(Method::GetAll3rdPartyDevices, const RemoteMethodCall& call,
             std::vector<KVXUSB_3rdPartyDevice>& devices) {
  return call.manager.GetAll3rdPartyDevices(devices);
}

uint32_t Run(Method::GetDeviceInfoVariableLength, const RemoteMethodCall& call,
             _KVXUSB_DeviceInfo& out) {
  return ReadDeviceInfo(call, true, out);
}

uint32_t Run(Method::GetDeviceInfoFromIdVariableLength, const RemoteMethodCall& call,
             _KVXUSB_DeviceInfo& out) {
  return ReadDeviceInfo(call, false, out);
}

// ---------------------------------------------------------------------------------------------
// The table: per row, its marshalling around its step. A row without a step does not build.

template <typename Row>
bool RunMethod(const RemoteMethodCall& call) {
  return RemoteMethodMarshalling::Answer<Row>(call, [&call](auto&&... values) {
    return Run(Row{}, call, std::forward<decltype(values)>(values)...);
  });
}

template <typename List>
struct MethodRunners;

template <typename... Rows>
struct MethodRunners<MethodList<Rows...>> {
  using Runner = bool (*)(const RemoteMethodCall&);
  static constexpr Runner kRunners[sizeof...(Rows)] = {&RunMethod<Rows>...};
};

using Runners = MethodRunners<HidManagerRemoteMethods>;

}  // namespace

const RemoteMethodInfo* FindRemoteMethod(uint16_t methodId) {
  return HidManagerRemoteMethods::Find(methodId);
}

bool DispatchRemoteMethod(IRemoteMethodClient& client, CHidManagerBase& manager,
                          const DecodedRequest& request) {
  RemoteMethodCall call{client, manager, request};
  const size_t index = HidManagerRemoteMethods::IndexOf(request.methodId);
  if (index == HidManagerRemoteMethods::kCount) {
    KVX_LOG_ERROR_CODE(request.methodId, "unknown MethodId");
    return RemoteMethodMarshalling::SendResult(call, kResultNotSupported,
                                               request.wrapped
                                                   ? RemoteMethodMarshalling::Sender::Container
                                                   : RemoteMethodMarshalling::Sender::Plain);
  }
  return Runners::kRunners[index](call);
}
