// The method table of the client end: one function per method id, each one use of a member of
// the marshalling family, and the table that finds them.
#include "ClientLib/RemoteMethodDispatch.h"

#include <cstring>
#include <string>
#include <vector>

#include "ClientLib/IRemoteMethodClient.h"
#include "ClientLib/RemoteMethodMarshalling.h"
#include "CommonLib/Log.h"
#include "RemoteProtocol/DeviceOperationExtensionRecords.h"
#include "RemoteProtocol/FileOperationRecords.h"
#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"
#include "RemoteProtocol/WireBytes.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

using namespace RemoteProtocol;
using Id = HidManagerRemoteMethodId;

namespace {

// ---------------------------------------------------------------------------------------------
// Shared handler steps.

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

bool HeaderFileList(const RemoteMethodCall& call, bool withOlympusFolders,
                    bool withOlympusDSSHeaders, bool wrapped) {
  auto handler = [&](const RemoteHidMessage<HidManagerRemote_GetFileList_Request>& m,
                     HidManagerRemote_GetFileList_HeaderResponse& response) {
    return WithFileOperations(call, [&](IRemoteFileOperations& files) {
      files.GetFileList(m.Get<0>(), response, withOlympusFolders, withOlympusDSSHeaders);
    });
  };
  using Method =
      HidManagerFunction<HidManagerRemote_GetFileList_HeaderResponse,
                         HidManagerRemote_GetFileList_Request>;
  return wrapped ? Method::CallVariableLengthResponse(call, handler) : Method::Call(call, handler);
}

// The assignments of a button to a keyboard-like event (410, 412, 414, 416). The interface
// takes the internal event as 16 bits.
template <typename Assign>
bool AssignKeyboardLike(const RemoteMethodCall& call, Assign assign) {
  return HidManagerAction<ConfigButtons, KeyboardButtonConfigurationArgs>::
      CallVariableLengthResponse(
          call, [&](const RemoteHidMessage<ConfigButtons, KeyboardButtonConfigurationArgs>& m) {
            const KeyboardButtonConfigurationArgs& args = m.Get<1>();
            return assign(m.Get<0>(), args.uMod, args.uUsage,
                          static_cast<uint16_t>(args.internalEvent));
          });
}

// The reads of such an assignment (411, 413, 415, 417); a flag the read also answers is not
// carried by the protocol.
template <typename Read>
bool ReadKeyboardLike(const RemoteMethodCall& call, Read read) {
  return HidManagerFunction<KeyboardButtonConfigurationArgs, ConfigButtons>::
      CallVariableLengthResponse(call, [&](const RemoteHidMessage<ConfigButtons>& m,
                                           KeyboardButtonConfigurationArgs& out) {
        uint16_t uMod = 0;
        uint16_t uUsage = 0;
        uint32_t internalEvent = 0;
        uint32_t status = read(m.Get<0>(), &uMod, &uUsage, &internalEvent);
        out.uMod = uMod;
        out.uUsage = uUsage;
        out.internalEvent = internalEvent;
        return status;
      });
}

template <typename Out, typename Read>
bool ReadValue(const RemoteMethodCall& call, bool wrapped, Read read) {
  auto handler = [&](const RemoteHidMessage<>&, Out& out) { return read(out); };
  return wrapped ? HidManagerFunction<Out>::CallVariableLengthResponse(call, handler)
                 : HidManagerFunction<Out>::Call(call, handler);
}

template <typename Arg, typename Write>
bool WriteValue(const RemoteMethodCall& call, bool wrapped, Write write) {
  auto handler = [&](const RemoteHidMessage<Arg>& m) { return write(m.template Get<0>()); };
  return wrapped ? HidManagerAction<Arg>::CallVariableLengthResponse(call, handler)
                 : HidManagerAction<Arg>::Call(call, handler);
}

// A method without arguments whose only answer is the operation's status.
template <typename Run>
bool RunAction(const RemoteMethodCall& call, bool wrapped, Run run) {
  auto handler = [&](const RemoteHidMessage<>&) { return run(); };
  return wrapped ? HidManagerAction<>::CallVariableLengthResponse(call, handler)
                 : HidManagerAction<>::Call(call, handler);
}

// ---------------------------------------------------------------------------------------------
// The methods, in id order.

bool MethodOpen(const RemoteMethodCall& call) {
  return HidManagerAction<int32_t>::Call(call, [&](const RemoteHidMessage<int32_t>& m) {
    return Open(call, m.Get<0>(), ORVELLO_SUPPORT_NONE, QUENMARK_SUPPORT_NONE,
                DOLVANE4_SUPPORT_NONE);
  });
}

bool MethodClose(const RemoteMethodCall& call) {
  return RunAction(call, false, [&] {
    return call.client.CloseHidManager(call.request.clientId, Selector(call));
  });
}

bool MethodActivate(const RemoteMethodCall& call) {
  return RunAction(call, false, [&] { return call.manager.Activate(Selector(call), 0); });
}

bool MethodDeactivate(const RemoteMethodCall& call) {
  return RunAction(call, false, [&] { return call.manager.Deactivate(Selector(call)); });
}

bool MethodGetZMRNumber(const RemoteMethodCall& call) {
  return ReadValue<uint16_t>(
      call, false, [&](uint16_t& out) { return call.manager.GetZMRNumber(Selector(call), &out); });
}

bool MethodGetSerialNumber(const RemoteMethodCall& call) {
  return ReadValue<HidManagerRemote_GetSerialNumber>(
      call, false, [&](HidManagerRemote_GetSerialNumber& out) {
        char text[sizeof(out.text)] = {};
        uint32_t status = call.manager.GetSerialNumber(Selector(call), text, sizeof(text));
        if (status == ERR_NONE) {
          TerminateTextField(text);
          CopyTextToField(out.text, sizeof(out.text), text);
        }
        return status;
      });
}

bool MethodSetLED(const RemoteMethodCall& call) {
  return HidManagerAction<int32_t, int32_t, int32_t>::Call(
      call, [&](const RemoteHidMessage<int32_t, int32_t, int32_t>& m) {
        return call.manager.SetLED(Selector(call), static_cast<uint32_t>(m.Get<0>()),
                                   static_cast<uint32_t>(m.Get<1>()),
                                   static_cast<uint32_t>(m.Get<2>()));
      });
}

bool MethodAssignButtonToEvent(const RemoteMethodCall& call) {
  return HidManagerAction<ConfigButtons, ConfigEvents>::Call(
      call, [&](const RemoteHidMessage<ConfigButtons, ConfigEvents>& m) {
        return call.manager.AssignButtonToEvent(Selector(call), m.Get<0>(), m.Get<1>());
      });
}

bool MethodGetButtonEvent(const RemoteMethodCall& call) {
  return HidManagerFunction<ConfigEvents, ConfigButtons>::Call(
      call, [&](const RemoteHidMessage<ConfigButtons>& m, ConfigEvents& out) {
        return call.manager.GetButtonEvent(Selector(call), m.Get<0>(), &out);
      });
}

bool MethodSetBarcodeTriggerButton(const RemoteMethodCall& call) {
  return HidManagerAction<ConfigButtons, int32_t>::Call(
      call, [&](const RemoteHidMessage<ConfigButtons, int32_t>& m) {
        return call.manager.SetBarcodeTriggerButton(Selector(call), m.Get<0>(), m.Get<1>());
      });
}

bool MethodGetBarcodeTriggerButton(const RemoteMethodCall& call) {
  return HidManagerFunction<int32_t, ConfigButtons>::Call(
      call, [&](const RemoteHidMessage<ConfigButtons>& m, int32_t& out) {
        return call.manager.GetBarcodeTriggerButton(Selector(call), m.Get<0>(), &out);
      });
}

bool MethodSetDeviceConfigurationValue(const RemoteMethodCall& call) {
  return WriteValue<uint32_t>(call, false, [&](uint32_t flags) {
    return call.manager.SetDeviceConfiguration(Selector(call), flags);
  });
}

bool MethodGetDeviceConfigurationValue(const RemoteMethodCall& call) {
  return ReadValue<uint32_t>(call, false, [&](uint32_t& flags) {
    return call.manager.GetDeviceConfiguration(Selector(call), &flags);
  });
}

bool MethodSetDeviceConfiguration01(const RemoteMethodCall& call) {
  return WriteValue<KVXUSB_DeviceConfiguration_01>(
      call, false, [&](const KVXUSB_DeviceConfiguration_01& record) {
        return WriteConfigurationVersion(call, record);
      });
}

bool MethodGetDeviceConfiguration01(const RemoteMethodCall& call) {
  return ReadValue<KVXUSB_DeviceConfiguration_01>(
      call, false,
      [&](KVXUSB_DeviceConfiguration_01& out) { return ReadConfigurationVersion(call, out); });
}

bool MethodGetDeviceStatus01(const RemoteMethodCall& call) {
  return ReadValue<KVXUSB_DeviceStatus_01>(call, false, [&](KVXUSB_DeviceStatus_01& out) {
    _KVXUSB_DeviceStatus status;
    std::memset(&status, 0, sizeof(status));
    uint32_t result = call.manager.GetDeviceStatus(Selector(call), &status);
    out = kvxusb::CutToVersion<KVXUSB_DeviceStatus_01>(status);
    return result;
  });
}

bool MethodSetTrackballSensitivity(const RemoteMethodCall& call) {
  return WriteValue<TrackballSensitivity>(call, false, [&](TrackballSensitivity sensitivity) {
    return call.manager.SetTrackballSensitivity(Selector(call), sensitivity);
  });
}

bool MethodGetTrackballSensitivity(const RemoteMethodCall& call) {
  return ReadValue<TrackballSensitivity>(call, false, [&](TrackballSensitivity& out) {
    return call.manager.GetTrackballSensitivity(Selector(call), &out);
  });
}

bool MethodWriteCodepage(const RemoteMethodCall& call) {
  return HidManagerAction<uint16_t, uint16_t, uint8_t>::Call(
      call, [&](const RemoteHidMessage<uint16_t, uint16_t, uint8_t>& m) {
        return call.manager.WriteCodepage(Selector(call), m.Get<0>(), m.Get<1>(), m.Get<2>());
      });
}

bool MethodReadCodepage(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_ReadCodepage, uint16_t, uint16_t, uint8_t>::Call(
      call, [&](const RemoteHidMessage<uint16_t, uint16_t, uint8_t>& m,
                HidManagerRemote_ReadCodepage& out) {
        uint16_t first = m.Get<0>();
        uint16_t second = m.Get<1>();
        uint8_t third = m.Get<2>();
        uint32_t status = call.manager.ReadCodepage(Selector(call), &first, &second, &third);
        out.first = first;
        out.second = second;
        out.third = third;
        return status;
      });
}

bool MethodGetNumHidDevices(const RemoteMethodCall& call) {
  return RunAction(call, false, [&] { return call.manager.GetNumHidDevices(Selector(call)); });
}

bool MethodDisplayState(const RemoteMethodCall& call) {
  return WriteValue<uint32_t>(call, false, [&](uint32_t state) {
    return call.manager.DisplayState(Selector(call), state);
  });
}

bool MethodSetCommandMode(const RemoteMethodCall& call) {
  return WriteValue<uint32_t>(call, false, [&](uint32_t mode) {
    return call.manager.SetCommandMode(Selector(call), mode);
  });
}

bool MethodGetDeviceInfo01(const RemoteMethodCall& call) {
  return ReadValue<KVXUSB_DeviceInfo_01>(call, false, [&](KVXUSB_DeviceInfo_01& out) {
    return ReadDeviceInfoVersion(call, true, out);
  });
}

bool MethodGetDeviceInfoFromId01(const RemoteMethodCall& call) {
  return ReadValue<KVXUSB_DeviceInfo_01>(call, false, [&](KVXUSB_DeviceInfo_01& out) {
    return ReadDeviceInfoVersion(call, false, out);
  });
}

bool MethodSetDirectMode(const RemoteMethodCall& call) {
  return WriteValue<int32_t>(call, false, [&](int32_t on) {
    return call.manager.SetDirectMode(Selector(call), static_cast<uint32_t>(on));
  });
}

bool MethodGetDirectMode(const RemoteMethodCall& call) {
  return ReadValue<int32_t>(call, false, [&](int32_t& out) {
    uint32_t on = 0;
    uint32_t status = call.manager.GetDirectMode(&on);
    out = static_cast<int32_t>(on);
    return status;
  });
}

bool MethodSetLedMode(const RemoteMethodCall& call) {
  return WriteValue<uint32_t>(call, false, [&](uint32_t code) {
    return call.manager.SetLedMode(Selector(call), code);
  });
}

bool MethodGetProductString(const RemoteMethodCall& call) {
  return ReadValue<HidManagerRemote_GetProductString>(
      call, false, [&](HidManagerRemote_GetProductString& out) {
        char text[sizeof(out.text)] = {};
        uint32_t status = call.manager.GetProductString(Selector(call), text, sizeof(text));
        if (status == ERR_NONE) {
          TerminateTextField(text);
          CopyTextToField(out.text, sizeof(out.text), text);
        }
        return status;
      });
}

bool MethodGetFeatureIdentifier(const RemoteMethodCall& call) {
  return ReadValue<uint16_t>(call, false, [&](uint16_t& out) {
    return call.manager.GetFeatureIdentifier(Selector(call), &out);
  });
}

bool MethodTransferSettings(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_TransferSettings, HidManagerRemote_TransferSettings>::
      Call(call, [&](const RemoteHidMessage<HidManagerRemote_TransferSettings>& m,
                     HidManagerRemote_TransferSettings& out) {
        std::memcpy(out.data, m.Get<0>().data, sizeof(out.data));
        out.transferCode = 0;
        return call.manager.TransferSettings(Selector(call), m.Get<0>().transferCode, out.data);
      });
}

bool MethodSetCommandModeEx(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_SetCommandModeEx, HidManagerRemote_SetCommandModeEx>::
      Call(call, [&](const RemoteHidMessage<HidManagerRemote_SetCommandModeEx>& m,
                     HidManagerRemote_SetCommandModeEx& out) {
        out = m.Get<0>();
        return call.manager.SetCommandModeEx(Selector(call), out.Mode, out.Data1, out.Data2);
      });
}

bool MethodAssignButtonToMessage(const RemoteMethodCall& call) {
  return HidManagerAction<uint32_t, uint32_t>::Call(
      call, [&](const RemoteHidMessage<uint32_t, uint32_t>& m) {
        return call.manager.AssignButtonToMessage(Selector(call), m.Get<0>(), m.Get<1>(), 0);
      });
}

bool MethodGetButtonMessage(const RemoteMethodCall& call) {
  return HidManagerFunction<uint32_t, uint32_t>::Call(
      call, [&](const RemoteHidMessage<uint32_t>& m, uint32_t& message) {
        uint32_t alternate = 0;  // not carried by the protocol
        return call.manager.GetButtonMessage(Selector(call), m.Get<0>(), &message, &alternate);
      });
}

bool MethodUpgradeFirmwareStart(const RemoteMethodCall& call) {
  return WriteValue<HidManagerRemote_UpgradeFirmware_Start>(
      call, false, [&](const HidManagerRemote_UpgradeFirmware_Start& start) {
        return call.client.FirmwareUpgradeBegin(start);
      });
}

bool MethodUpgradeFirmwareChunk(const RemoteMethodCall& call) {
  return WriteValue<HidManagerRemote_UpgradeFirmware_Chunk>(
      call, false, [&](const HidManagerRemote_UpgradeFirmware_Chunk& chunk) {
        return call.client.FirmwareUpgradeAddChunk(call.manager, Selector(call), chunk);
      });
}

bool MethodGetLastButtonEvents(const RemoteMethodCall& call) {
  return ReadValue<HidManagerRemote_GetLastButtonEvents>(
      call, false, [&](HidManagerRemote_GetLastButtonEvents& out) {
        uint16_t first = 0;
        uint16_t second = 0;
        uint32_t status = call.manager.GetLastButtonEvents(Selector(call), &first, &second);
        out.first = first;
        out.second = second;
        return status;
      });
}

bool MethodOpenWithOrvelloSupport(const RemoteMethodCall& call) {
  return HidManagerAction<int32_t, uint32_t>::Call(
      call, [&](const RemoteHidMessage<int32_t, uint32_t>& m) {
        return Open(call, m.Get<0>(), m.Get<1>(), QUENMARK_SUPPORT_NONE, DOLVANE4_SUPPORT_NONE);
      });
}

bool MethodGetFileList(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_GetFileList_BasicResponse,
                            HidManagerRemote_GetFileList_Request>::
      Call(call, [&](const RemoteHidMessage<HidManagerRemote_GetFileList_Request>& m,
                     HidManagerRemote_GetFileList_BasicResponse& response) {
        return WithFileOperations(
            call, [&](IRemoteFileOperations& files) { files.GetFileList(m.Get<0>(), response); });
      });
}

bool MethodCopyFileFromDeviceOpen(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_CopyFileFromDeviceOpen_Response,
                            HidManagerRemote_CopyFileFromDeviceOpen_Request>::
      Call(call, [&](const RemoteHidMessage<HidManagerRemote_CopyFileFromDeviceOpen_Request>& m,
                     HidManagerRemote_CopyFileFromDeviceOpen_Response& response) {
        return WithFileOperations(call, [&](IRemoteFileOperations& files) {
          files.CopyFileFromDeviceOpen(TerminatedFileRequest(m.Get<0>()), response);
        });
      });
}

bool MethodCopyFileFromDeviceReadChunk(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_CopyFileFromDeviceReadChunk_Response, uint64_t>::Call(
      call, [&](const RemoteHidMessage<uint64_t>& m,
                HidManagerRemote_CopyFileFromDeviceReadChunk_Response& response) {
        return WithFileOperations(call, [&](IRemoteFileOperations& files) {
          files.CopyFileFromDeviceReadChunk(m.Get<0>(), response);
        });
      });
}

bool MethodProbeSupported(const RemoteMethodCall& call) {
  return RunAction(call, false, [] { return kResultSuccess; });
}

bool MethodDeleteFileOnDevice(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_DeleteFileOnDevice_Response,
                            HidManagerRemote_DeleteFileOnDevice_Request>::
      Call(call, [&](const RemoteHidMessage<HidManagerRemote_DeleteFileOnDevice_Request>& m,
                     HidManagerRemote_DeleteFileOnDevice_Response& response) {
        return WithFileOperations(call, [&](IRemoteFileOperations& files) {
          files.DeleteFileOnDevice(TerminatedFileRequest(m.Get<0>()), response);
        });
      });
}

bool MethodGetFileListWithHeaders(const RemoteMethodCall& call) {
  return HeaderFileList(call, false, false, false);
}

bool MethodCopyFileToDeviceOpen(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_CopyFileFromDeviceOpen_Response,
                            HidManagerRemote_CopyFileFromDeviceOpen_Request>::
      Call(call, [&](const RemoteHidMessage<HidManagerRemote_CopyFileFromDeviceOpen_Request>& m,
                     HidManagerRemote_CopyFileFromDeviceOpen_Response& response) {
        return WithFileOperations(call, [&](IRemoteFileOperations& files) {
          files.CopyFileToDeviceOpen(TerminatedFileRequest(m.Get<0>()), response);
        });
      });
}

bool MethodCopyFileToDeviceWriteChunk(const RemoteMethodCall& call) {
  return HidManagerFunction<HidManagerRemote_CopyFileToDeviceWriteChunk_Response,
                            HidManagerRemote_CopyFileToDeviceWriteChunk_Request>::
      Call(call,
           [&](const RemoteHidMessage<HidManagerRemote_CopyFileToDeviceWriteChunk_Request>& m,
               HidManagerRemote_CopyFileToDeviceWriteChunk_Response& response) {
             return WithFileOperations(call, [&](IRemoteFileOperations& files) {
               files.CopyFileToDeviceWriteChunk(m.Get<0>(), response);
             });
           });
}

bool MethodSetEventMode(const RemoteMethodCall& call) {
  return WriteValue<EventMode>(call, true, [&](EventMode mode) {
    return call.manager.SetEventMode(Selector(call), mode);
  });
}

bool MethodGetEventMode(const RemoteMethodCall& call) {
  return ReadValue<EventMode>(
      call, true, [&](EventMode& out) { return call.manager.GetEventMode(Selector(call), &out); });
}

bool MethodResetToFactoryDefaults(const RemoteMethodCall& call) {
  return RunAction(call, true,
                   [&] { return call.manager.ResetToFactoryDefaults(Selector(call)); });
}

bool MethodGetDeviceStatusVariableLength(const RemoteMethodCall& call) {
  return ReadValue<_KVXUSB_DeviceStatus>(call, true, [&](_KVXUSB_DeviceStatus& out) {
    return call.manager.GetDeviceStatus(Selector(call), &out);
  });
}

bool MethodSetDeviceConfiguration02(const RemoteMethodCall& call) {
  return WriteValue<KVXUSB_DeviceConfiguration_02>(
      call, true, [&](const KVXUSB_DeviceConfiguration_02& record) {
        return WriteConfigurationVersion(call, record);
      });
}

bool MethodGetDeviceConfiguration02(const RemoteMethodCall& call) {
  return ReadValue<KVXUSB_DeviceConfiguration_02>(
      call, true,
      [&](KVXUSB_DeviceConfiguration_02& out) { return ReadConfigurationVersion(call, out); });
}

bool MethodGetClientProtocolVersion(const RemoteMethodCall& call) {
  return ReadValue<uint32_t>(call, true, [](uint32_t& level) {
    level = kClientProtocolLevel;
    return kResultSuccess;
  });
}

bool MethodGetDeviceInfo02(const RemoteMethodCall& call) {
  return ReadValue<KVXUSB_DeviceInfo_02>(call, true, [&](KVXUSB_DeviceInfo_02& out) {
    return ReadDeviceInfoVersion(call, true, out);
  });
}

bool MethodGetDeviceInfoFromId02(const RemoteMethodCall& call) {
  return ReadValue<KVXUSB_DeviceInfo_02>(call, true, [&](KVXUSB_DeviceInfo_02& out) {
    return ReadDeviceInfoVersion(call, false, out);
  });
}

bool MethodAssignButtonToKeyboardEvent(const RemoteMethodCall& call) {
  return AssignKeyboardLike(
      call, [&](ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
        return call.manager.AssignButtonToKeyboardEvent(Selector(call), button, uMod, uUsage,
                                                        internalEvent);
      });
}

bool MethodGetButtonKeyboardEvent(const RemoteMethodCall& call) {
  return ReadKeyboardLike(call, [&](ConfigButtons button, uint16_t* uMod, uint16_t* uUsage,
                                    uint32_t* internalEvent) {
    return call.manager.GetButtonKeyboardEvent(Selector(call), button, uMod, uUsage,
                                               internalEvent);
  });
}

// The browser-like assignments also take a flag, which the protocol does not carry: 0.
bool MethodAssignButtonToBrowserEvent(const RemoteMethodCall& call) {
  return AssignKeyboardLike(
      call, [&](ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
        return call.manager.AssignButtonToBrowserEvent(Selector(call), button, uMod, uUsage,
                                                       internalEvent, 0);
      });
}

bool MethodGetButtonBrowserEvent(const RemoteMethodCall& call) {
  return ReadKeyboardLike(call, [&](ConfigButtons button, uint16_t* uMod, uint16_t* uUsage,
                                    uint32_t* internalEvent) {
    uint32_t flag = 0;
    return call.manager.GetButtonBrowserEvent(Selector(call), button, uMod, uUsage,
                                              internalEvent, &flag);
  });
}

bool MethodAssignButtonToWindowsSREvent(const RemoteMethodCall& call) {
  return AssignKeyboardLike(
      call, [&](ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
        return call.manager.AssignButtonToWindowsSREvent(Selector(call), button, uMod, uUsage,
                                                         internalEvent, 0);
      });
}

bool MethodGetButtonWindowsSREvent(const RemoteMethodCall& call) {
  return ReadKeyboardLike(call, [&](ConfigButtons button, uint16_t* uMod, uint16_t* uUsage,
                                    uint32_t* internalEvent) {
    uint32_t flag = 0;
    return call.manager.GetButtonWindowsSREvent(Selector(call), button, uMod, uUsage,
                                                internalEvent, &flag);
  });
}

bool MethodAssignButtonToDragonForWindowsEvent(const RemoteMethodCall& call) {
  return AssignKeyboardLike(
      call, [&](ConfigButtons button, uint16_t uMod, uint16_t uUsage, uint16_t internalEvent) {
        return call.manager.AssignButtonToDragonForWindowsEvent(Selector(call), button, uMod,
                                                                uUsage, internalEvent, 0);
      });
}

bool MethodGetButtonDragonForWindowsEvent(const RemoteMethodCall& call) {
  return ReadKeyboardLike(call, [&](ConfigButtons button, uint16_t* uMod, uint16_t* uUsage,
                                    uint32_t* internalEvent) {
    uint32_t flag = 0;
    return call.manager.GetButtonDragonForWindowsEvent(Selector(call), button, uMod, uUsage,
                                                       internalEvent, &flag);
  });
}

bool MethodSetGQTConfiguration(const RemoteMethodCall& call) {
  return WriteValue<uint32_t>(call, true,
                              [&](uint32_t flags) { return call.manager.SetGQTConfiguration(flags); });
}

bool MethodGetGQTConfiguration(const RemoteMethodCall& call) {
  return ReadValue<uint32_t>(call, true,
                             [&](uint32_t& flags) { return call.manager.GetGQTConfiguration(&flags); });
}

bool MethodOpenWithOrvelloAndQuenmarkSupport(const RemoteMethodCall& call) {
  return HidManagerAction<int32_t, uint32_t, uint32_t>::CallVariableLengthResponse(
      call, [&](const RemoteHidMessage<int32_t, uint32_t, uint32_t>& m) {
        return Open(call, m.Get<0>(), m.Get<1>(), m.Get<2>(), DOLVANE4_SUPPORT_NONE);
      });
}

bool MethodSetDeviceConfigurationVariableLength(const RemoteMethodCall& call) {
  return HidManagerAction<_KVXUSB_DeviceConfiguration>::CallVariableLengthStructResponse(
      call, [&](const RemoteHidMessage<_KVXUSB_DeviceConfiguration>& m) {
        return call.manager.SetDeviceConfiguration(Selector(call), m.Get<0>());
      });
}

bool MethodGetDeviceConfigurationVariableLength(const RemoteMethodCall& call) {
  return HidManagerFunction<_KVXUSB_DeviceConfiguration>::CallVariableLengthStructResponse(
      call, [&](const RemoteHidMessage<>&, _KVXUSB_DeviceConfiguration& out) {
        return call.manager.GetDeviceConfiguration(Selector(call), &out);
      });
}

bool MethodEnableDeviceConnectedWithDeviceInfo(const RemoteMethodCall& call) {
  return WriteValue<int32_t>(call, true, [&](int32_t enable) {
    call.client.SetDeviceInfoOnConnect(call.request.clientId, enable != 0);
    return call.manager.EnableDeviceConnectedWithDeviceInfo(enable);
  });
}

bool MethodGetDeviceConnectedWithDeviceInfoEnabled(const RemoteMethodCall& call) {
  return ReadValue<int32_t>(call, true, [&](int32_t& enabled) {
    return call.manager.GetDeviceConnectedWithDeviceInfoEnabled(&enabled);
  });
}

bool MethodGetAllDeviceDescriptions(const RemoteMethodCall& call) {
  return HidManagerFunction<std::vector<_KVXUSB_DeviceDescription>>::
      CallVariableLengthStructResponse(
          call, [&](const RemoteHidMessage<>&, std::vector<_KVXUSB_DeviceDescription>& out) {
            return call.manager.GetAllDeviceDescriptions(out);
          });
}

bool MethodOpenWithOrvelloAndQuenmarkAndDolvane4Support(const RemoteMethodCall& call) {
  return HidManagerAction<OpenWithOrvelloAndQuenmarkAndDolvane4Args>::CallVariableLengthResponse(
      call, [&](const RemoteHidMessage<OpenWithOrvelloAndQuenmarkAndDolvane4Args>& m) {
        const OpenWithOrvelloAndQuenmarkAndDolvane4Args& args = m.Get<0>();
        return Open(call, args.bOlympusSupport, args.OrvelloSupport, args.QuenmarkSupport,
                    args.Dolvane4Support);
      });
}

bool MethodGetFileListWithHeadersAndOlympusFolders(const RemoteMethodCall& call) {
  return HeaderFileList(call, true, false, true);
}

bool MethodExtensionGetDeviceInfoFromIndex(const RemoteMethodCall& call) {
  return ImplementRaw::Call(call, [&](const RemoteHidMessage<>&) {
    return call.client.ExtensionGetDeviceInfo(call.manager, true, Selector(call));
  });
}

bool MethodExtensionGetDeviceInfoFromId(const RemoteMethodCall& call) {
  return ImplementRaw::Call(call, [&](const RemoteHidMessage<>&) {
    return call.client.ExtensionGetDeviceInfo(call.manager, false, Selector(call));
  });
}

bool MethodExtensionGetKRTSettingsExtended(const RemoteMethodCall& call) {
  return HidManagerFunction<KRTSettingsExtended>::CallVariableLengthStructResponse(
      call, [&](const RemoteHidMessage<>&, KRTSettingsExtended& out) {
        return call.client.ExtensionGetKRTSettingsExtended(call.manager, Selector(call), out);
      });
}

// The combined result travels inside the answer; the method's own result is 0.
bool MethodExtensionTessalineCombinedInitialization(const RemoteMethodCall& call) {
  return ImplementRaw::Call(call, [&](const RemoteHidMessage<>&) {
    RemoteRawAnswer answer = call.client.ExtensionCombinedInitialization(call.manager);
    if (answer.result == ERR_NONE) {
      call.client.SetDeviceInfoOnConnect(call.request.clientId, true);
    }
    answer.result = kResultSuccess;
    return answer;
  });
}

bool MethodGetFileListWithHeadersAndOlympusDSSHeaders(const RemoteMethodCall& call) {
  return HeaderFileList(call, false, true, true);
}

bool MethodGetFileListWithHeadersAndOlympusFoldersAndOlympusDSSHeaders(
    const RemoteMethodCall& call) {
  return HeaderFileList(call, true, true, true);
}

bool MethodGetProtocolFeatures(const RemoteMethodCall& call) {
  return ReadValue<GetProtocolFeaturesResponse>(call, true, [](GetProtocolFeaturesResponse& out) {
    out.protocolLevel = kClientProtocolLevel;
    out.features = kClientProtocolFeatures;
    return kResultSuccess;
  });
}

bool MethodGetClientInfo(const RemoteMethodCall& call) {
  return ReadValue<GetClientInfoResponse>(call, true, [&](GetClientInfoResponse& out) {
    std::wstring text = call.client.ClientInfoText();
    const size_t capacity = sizeof(out.text) / sizeof(out.text[0]) - 1;
    for (size_t i = 0; i < text.size() && i < capacity && text[i] != L'\0'; ++i) {
      out.text[i] = static_cast<char16_t>(text[i]);
    }
    return kResultSuccess;
  });
}

bool MethodGetAll3rdPartyDevices(const RemoteMethodCall& call) {
  return HidManagerFunction<std::vector<KVXUSB_3rdPartyDevice>>::CallVariableLengthStructResponse(
      call, [&](const RemoteHidMessage<>&, std::vector<KVXUSB_3rdPartyDevice>& out) {
        return call.manager.GetAll3rdPartyDevices(out);
      });
}

bool MethodGetDeviceInfoVariableLength(const RemoteMethodCall& call) {
  return HidManagerFunction<_KVXUSB_DeviceInfo>::CallVariableLengthStructResponse(
      call, [&](const RemoteHidMessage<>&, _KVXUSB_DeviceInfo& out) {
        return ReadDeviceInfo(call, true, out);
      });
}

bool MethodGetDeviceInfoFromIdVariableLength(const RemoteMethodCall& call) {
  return HidManagerFunction<_KVXUSB_DeviceInfo>::CallVariableLengthStructResponse(
      call, [&](const RemoteHidMessage<>&, _KVXUSB_DeviceInfo& out) {
        return ReadDeviceInfo(call, false, out);
      });
}

// ---------------------------------------------------------------------------------------------
// The table.

using K = RemoteMethodKind;

struct MethodEntry {
  RemoteMethodInfo info;
  bool (*run)(const RemoteMethodCall&);
};

constexpr uint32_t Request(uint32_t argumentBytes) { return kMessageHeadSize + argumentBytes; }

#define KVX_METHOD(name, kind, argumentBytes, contentBytes) \
  MethodEntry{{ToWire(Id::name), #name, kind, Request(argumentBytes), contentBytes}, &Method##name}

const MethodEntry kMethods[] = {
    KVX_METHOD(Open, K::ActionPlain, 4, 0),
    KVX_METHOD(Close, K::ActionPlain, 0, 0),
    KVX_METHOD(Activate, K::ActionPlain, 0, 0),
    KVX_METHOD(Deactivate, K::ActionPlain, 0, 0),
    KVX_METHOD(GetZMRNumber, K::FunctionPlain, 0, sizeof(uint16_t)),
    KVX_METHOD(GetSerialNumber, K::FunctionPlain, 0, sizeof(HidManagerRemote_GetSerialNumber)),
    KVX_METHOD(SetLED, K::ActionPlain, 12, 0),
    KVX_METHOD(AssignButtonToEvent, K::ActionPlain, 8, 0),
    KVX_METHOD(GetButtonEvent, K::FunctionPlain, 4, sizeof(ConfigEvents)),
    KVX_METHOD(SetBarcodeTriggerButton, K::ActionPlain, 8, 0),
    KVX_METHOD(GetBarcodeTriggerButton, K::FunctionPlain, 4, sizeof(int32_t)),
    KVX_METHOD(SetDeviceConfigurationValue, K::ActionPlain, 4, 0),
    KVX_METHOD(GetDeviceConfigurationValue, K::FunctionPlain, 0, sizeof(uint32_t)),
    KVX_METHOD(SetDeviceConfiguration01, K::ActionPlain, sizeof(KVXUSB_DeviceConfiguration_01), 0),
    KVX_METHOD(GetDeviceConfiguration01, K::FunctionPlain, 0,
               sizeof(KVXUSB_DeviceConfiguration_01)),
    KVX_METHOD(GetDeviceStatus01, K::FunctionPlain, 0, sizeof(KVXUSB_DeviceStatus_01)),
    KVX_METHOD(SetTrackballSensitivity, K::ActionPlain, 4, 0),
    KVX_METHOD(GetTrackballSensitivity, K::FunctionPlain, 0, sizeof(TrackballSensitivity)),
    KVX_METHOD(WriteCodepage, K::ActionPlain, 5, 0),
    KVX_METHOD(ReadCodepage, K::FunctionPlain, 5, sizeof(HidManagerRemote_ReadCodepage)),
    KVX_METHOD(GetNumHidDevices, K::ActionPlain, 0, 0),
    KVX_METHOD(DisplayState, K::ActionPlain, 4, 0),
    KVX_METHOD(SetCommandMode, K::ActionPlain, 4, 0),
    KVX_METHOD(GetDeviceInfo01, K::FunctionPlain, 0, sizeof(KVXUSB_DeviceInfo_01)),
    KVX_METHOD(GetDeviceInfoFromId01, K::FunctionPlain, 0, sizeof(KVXUSB_DeviceInfo_01)),
    KVX_METHOD(SetDirectMode, K::ActionPlain, 4, 0),
    KVX_METHOD(GetDirectMode, K::FunctionPlain, 0, sizeof(int32_t)),
    KVX_METHOD(SetLedMode, K::ActionPlain, 4, 0),
    KVX_METHOD(GetProductString, K::FunctionPlain, 0, sizeof(HidManagerRemote_GetProductString)),
    KVX_METHOD(GetFeatureIdentifier, K::FunctionPlain, 0, sizeof(uint16_t)),
    KVX_METHOD(TransferSettings, K::FunctionPlain, sizeof(HidManagerRemote_TransferSettings),
               sizeof(HidManagerRemote_TransferSettings)),
    KVX_METHOD(SetCommandModeEx, K::FunctionPlain, sizeof(HidManagerRemote_SetCommandModeEx),
               sizeof(HidManagerRemote_SetCommandModeEx)),
    KVX_METHOD(AssignButtonToMessage, K::ActionPlain, 8, 0),
    KVX_METHOD(GetButtonMessage, K::FunctionPlain, 4, sizeof(uint32_t)),
    KVX_METHOD(UpgradeFirmwareStart, K::ActionPlain, sizeof(HidManagerRemote_UpgradeFirmware_Start),
               0),
    KVX_METHOD(UpgradeFirmwareChunk, K::ActionPlain, sizeof(HidManagerRemote_UpgradeFirmware_Chunk),
               0),
    KVX_METHOD(GetLastButtonEvents, K::FunctionPlain, 0,
               sizeof(HidManagerRemote_GetLastButtonEvents)),
    KVX_METHOD(OpenWithOrvelloSupport, K::ActionPlain, 8, 0),
    KVX_METHOD(GetFileList, K::FunctionPlain, sizeof(HidManagerRemote_GetFileList_Request),
               sizeof(HidManagerRemote_GetFileList_BasicResponse)),
    KVX_METHOD(CopyFileFromDeviceOpen, K::FunctionPlain,
               sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Request),
               sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Response)),
    KVX_METHOD(CopyFileFromDeviceReadChunk, K::FunctionPlain, sizeof(uint64_t),
               sizeof(HidManagerRemote_CopyFileFromDeviceReadChunk_Response)),
    MethodEntry{{ToWire(Id::BasicFileOperationsSupported), "BasicFileOperationsSupported",
                 K::ActionPlain, Request(0), 0},
                &MethodProbeSupported},
    KVX_METHOD(DeleteFileOnDevice, K::FunctionPlain,
               sizeof(HidManagerRemote_DeleteFileOnDevice_Request),
               sizeof(HidManagerRemote_DeleteFileOnDevice_Response)),
    MethodEntry{{ToWire(Id::GetFileListWithHeadersSupported), "GetFileListWithHeadersSupported",
                 K::ActionPlain, Request(0), 0},
                &MethodProbeSupported},
    KVX_METHOD(GetFileListWithHeaders, K::FunctionPlain,
               sizeof(HidManagerRemote_GetFileList_Request),
               sizeof(HidManagerRemote_GetFileList_HeaderResponse)),
    KVX_METHOD(CopyFileToDeviceOpen, K::FunctionPlain,
               sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Request),
               sizeof(HidManagerRemote_CopyFileFromDeviceOpen_Response)),
    KVX_METHOD(CopyFileToDeviceWriteChunk, K::FunctionPlain,
               sizeof(HidManagerRemote_CopyFileToDeviceWriteChunk_Request),
               sizeof(HidManagerRemote_CopyFileToDeviceWriteChunk_Response)),
    KVX_METHOD(SetEventMode, K::ActionContainer, 4, 0),
    KVX_METHOD(GetEventMode, K::FunctionContainer, 0, sizeof(EventMode)),
    KVX_METHOD(ResetToFactoryDefaults, K::ActionContainer, 0, 0),
    KVX_METHOD(GetDeviceStatusVariableLength, K::FunctionContainer, 0,
               sizeof(_KVXUSB_DeviceStatus)),
    KVX_METHOD(SetDeviceConfiguration02, K::ActionContainer, sizeof(KVXUSB_DeviceConfiguration_02),
               0),
    KVX_METHOD(GetDeviceConfiguration02, K::FunctionContainer, 0,
               sizeof(KVXUSB_DeviceConfiguration_02)),
    KVX_METHOD(GetClientProtocolVersion, K::FunctionContainer, 0, sizeof(uint32_t)),
    KVX_METHOD(GetDeviceInfo02, K::FunctionContainer, 0, sizeof(KVXUSB_DeviceInfo_02)),
    KVX_METHOD(GetDeviceInfoFromId02, K::FunctionContainer, 0, sizeof(KVXUSB_DeviceInfo_02)),
    KVX_METHOD(AssignButtonToKeyboardEvent, K::ActionContainer,
               4 + sizeof(KeyboardButtonConfigurationArgs), 0),
    KVX_METHOD(GetButtonKeyboardEvent, K::FunctionContainer, 4,
               sizeof(KeyboardButtonConfigurationArgs)),
    KVX_METHOD(AssignButtonToBrowserEvent, K::ActionContainer,
               4 + sizeof(KeyboardButtonConfigurationArgs), 0),
    KVX_METHOD(GetButtonBrowserEvent, K::FunctionContainer, 4,
               sizeof(KeyboardButtonConfigurationArgs)),
    KVX_METHOD(AssignButtonToWindowsSREvent, K::ActionContainer,
               4 + sizeof(KeyboardButtonConfigurationArgs), 0),
    KVX_METHOD(GetButtonWindowsSREvent, K::FunctionContainer, 4,
               sizeof(KeyboardButtonConfigurationArgs)),
    KVX_METHOD(AssignButtonToDragonForWindowsEvent, K::ActionContainer,
               4 + sizeof(KeyboardButtonConfigurationArgs), 0),
    KVX_METHOD(GetButtonDragonForWindowsEvent, K::FunctionContainer, 4,
               sizeof(KeyboardButtonConfigurationArgs)),
    KVX_METHOD(SetGQTConfiguration, K::ActionContainer, 4, 0),
    KVX_METHOD(GetGQTConfiguration, K::FunctionContainer, 0, sizeof(uint32_t)),
    KVX_METHOD(OpenWithOrvelloAndQuenmarkSupport, K::ActionContainer, 12, 0),
    KVX_METHOD(SetDeviceConfigurationVariableLength, K::StructAction, 0, 0),
    KVX_METHOD(GetDeviceConfigurationVariableLength, K::StructResponse, 0,
               sizeof(_KVXUSB_DeviceConfiguration)),
    KVX_METHOD(EnableDeviceConnectedWithDeviceInfo, K::ActionContainer, 4, 0),
    KVX_METHOD(GetDeviceConnectedWithDeviceInfoEnabled, K::FunctionContainer, 0, sizeof(int32_t)),
    KVX_METHOD(GetAllDeviceDescriptions, K::VectorResponse, 0, 0),
    KVX_METHOD(OpenWithOrvelloAndQuenmarkAndDolvane4Support, K::ActionContainer,
               sizeof(OpenWithOrvelloAndQuenmarkAndDolvane4Args), 0),
    KVX_METHOD(GetFileListWithHeadersAndOlympusFolders, K::FunctionContainer,
               sizeof(HidManagerRemote_GetFileList_Request),
               sizeof(HidManagerRemote_GetFileList_HeaderResponse)),
    KVX_METHOD(ExtensionGetDeviceInfoFromIndex, K::RawResponse, 0, 0),
    KVX_METHOD(ExtensionGetDeviceInfoFromId, K::RawResponse, 0, 0),
    KVX_METHOD(ExtensionGetKRTSettingsExtended, K::StructResponse, 0, sizeof(KRTSettingsExtended)),
    KVX_METHOD(ExtensionTessalineCombinedInitialization, K::RawResponse, 0, 0),
    KVX_METHOD(GetFileListWithHeadersAndOlympusDSSHeaders, K::FunctionContainer,
               sizeof(HidManagerRemote_GetFileList_Request),
               sizeof(HidManagerRemote_GetFileList_HeaderResponse)),
    KVX_METHOD(GetFileListWithHeadersAndOlympusFoldersAndOlympusDSSHeaders, K::FunctionContainer,
               sizeof(HidManagerRemote_GetFileList_Request),
               sizeof(HidManagerRemote_GetFileList_HeaderResponse)),
    KVX_METHOD(GetProtocolFeatures, K::FunctionContainer, 0, sizeof(GetProtocolFeaturesResponse)),
    KVX_METHOD(GetClientInfo, K::FunctionContainer, 0, sizeof(GetClientInfoResponse)),
    KVX_METHOD(GetAll3rdPartyDevices, K::VectorResponse, 0, 0),
    KVX_METHOD(GetDeviceInfoVariableLength, K::StructResponse, 0, sizeof(_KVXUSB_DeviceInfo)),
    KVX_METHOD(GetDeviceInfoFromIdVariableLength, K::StructResponse, 0,
               sizeof(_KVXUSB_DeviceInfo)),
};

#undef KVX_METHOD

const MethodEntry* FindEntry(uint16_t methodId) {
  for (const MethodEntry& entry : kMethods) {
    if (entry.info.methodId == methodId) return &entry;
  }
  return nullptr;
}

}  // namespace

const RemoteMethodInfo* FindRemoteMethod(uint16_t methodId) {
  const MethodEntry* entry = FindEntry(methodId);
  return entry != nullptr ? &entry->info : nullptr;
}

bool DispatchRemoteMethod(IRemoteMethodClient& client, CHidManagerBase& manager,
                          const DecodedRequest& request) {
  RemoteMethodCall call{client, manager, request};
  const MethodEntry* entry = FindEntry(request.methodId);
  if (entry == nullptr) {
    KVX_LOG_ERROR_CODE(request.methodId, "unknown MethodId");
    return RemoteMethodMarshalling::SendResult(call, kResultNotSupported,
                                               request.wrapped
                                                   ? RemoteMethodMarshalling::Sender::Container
                                                   : RemoteMethodMarshalling::Sender::Plain);
  }
  return entry->run(call);
}
