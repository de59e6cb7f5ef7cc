// Wire form of the extended device record (the answer data of methods 430 and 431):
//   u32 size of the extended record (information size + 28 + status size)
//   u32 size of the device information, u32 size of the device status
//   the extended record
//   u32 check: ~information size ^ status size
// The sizes let a peer with other record versions read what it knows.
//
// OS-free; natively fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DeviceExtensionLib/DeviceOperationExtension.h"

namespace DeviceExtension {

template <typename Info, typename Status>
struct RemoteDeviceInfoExtendedT {
  // The record's fields before the device information, and the wire form's sizes and check.
  static constexpr uint32_t kFieldsBeforeInfo = 28;
  static constexpr uint32_t kSizesBytes = 12;
  static constexpr uint32_t kCheckBytes = 4;
  static constexpr uint32_t kWireSize =
      kSizesBytes + static_cast<uint32_t>(sizeof(DeviceInfoExtendedT<Info, Status>)) + kCheckBytes;

  static constexpr uint32_t Check(uint32_t infoSize, uint32_t statusSize) {
    return ~infoSize ^ statusSize;
  }

  static std::vector<uint8_t> ToRemote(const DeviceInfoExtendedT<Info, Status>& record);

  // Reads a received wire form into `out` (zeroed first). Accepts it only when the three sizes
  // agree with each other and with `size`, and the check matches; copies at most the sizes of
  // this side's records, and the serial number ends within its field.
  static bool ToLocal(const uint8_t* data, size_t size, DeviceInfoExtendedT<Info, Status>& out);
};

using RemoteDeviceInfoExtended = RemoteDeviceInfoExtendedT<_KVXUSB_DeviceInfo, _KVXUSB_DeviceStatus>;
static_assert(RemoteDeviceInfoExtended::kWireSize == RemoteProtocol::kRemoteDeviceInfoExtendedSize,
              "wire size");

}  // namespace DeviceExtension
