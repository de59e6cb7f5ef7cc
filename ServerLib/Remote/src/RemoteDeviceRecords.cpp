#include "ServerLib/Remote/RemoteDeviceRecords.h"

namespace ServerRemote {

void PrepareDeviceInfoText(_KVXUSB_DeviceInfo& info, ClientDriveForm driveForm) {
  RemoteProtocol::TerminateTextField(info.strDeviceData);
  ConvertKRTPath(info.strDeviceData, sizeof(info.strDeviceData), driveForm);
}

}  // namespace ServerRemote
