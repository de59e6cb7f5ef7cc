// The device-operation extension: composite device operations that the remote side asks for
// in one request each (the extended device record, a pocket recorder's extended settings, the
// hand microphones' combined initialisation, the client's description).
//
// OS-free: the records are plain data and the interface names only the HID-manager interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RemoteProtocol/DeviceOperationExtensionRecords.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"

namespace DeviceExtension {

// Characters of the serial-number field, its NUL included.
constexpr size_t kSerialNumberChars = KVXUSB_SERIAL_NUMBER_BUFFER;

#pragma pack(push, 1)

// Device information with model number, serial number and status in one record.
template <typename Info, typename Status>
struct DeviceInfoExtendedT {
  uint16_t zmrNumber;
  char serialNumber[kSerialNumberChars];  // NUL-terminated within the field
  uint8_t statusValid;                    // 1 when the device status was read
  Info info;
  Status status;  // zero when not valid
};

#pragma pack(pop)

using DeviceInfoExtended = DeviceInfoExtendedT<_KVXUSB_DeviceInfo, _KVXUSB_DeviceStatus>;
static_assert(sizeof(DeviceInfoExtended) == 884, "extended device record");

// What the combined initialisation of the hand microphones gives.
struct CombinedInitializationResult {
  HidManagerError result = ERR_NONE;
  bool descriptionsRead = false;
  std::vector<_KVXUSB_DeviceDescription> descriptions;
};

using RemoteProtocol::KRTSettingsExtended;

class IDeviceOperationExtension {
 public:
  // 0-1. The extended record of the device at a list position, or of a selector.
  virtual HidManagerError GetDeviceInfoFromIndex(uint32_t index, DeviceInfoExtended& out) = 0;
  virtual HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, DeviceInfoExtended& out) = 0;
  // 2. A pocket recorder's usage and keyword records.
  virtual HidManagerError GetKRTSettingsExtended(uint32_t hidDevId,
                                                 KRTSettingsExtended& out) = 0;
  // 3. Device information on connect on, every device's description, record sequence off.
  virtual CombinedInitializationResult TessalineCombinedInitialization() = 0;
  // 4.
  virtual std::wstring GetClientInfo() = 0;

  // After the operations, so their slots keep their places; an implementation is destroyed
  // through this interface.
  virtual ~IDeviceOperationExtension() = default;
};

}  // namespace DeviceExtension
