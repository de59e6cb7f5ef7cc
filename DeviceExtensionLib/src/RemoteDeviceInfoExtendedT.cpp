#include "DeviceExtensionLib/RemoteDeviceInfoExtendedT.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "CommonLib/Log.h"
#include "RemoteProtocol/WireBytes.h"

namespace DeviceExtension {

template <typename Info, typename Status>
std::vector<uint8_t> RemoteDeviceInfoExtendedT<Info, Status>::ToRemote(
    const DeviceInfoExtendedT<Info, Status>& record) {
  KVX_TRACE("RemoteDeviceInfoExtendedT::ToRemote");
  constexpr uint32_t infoSize = sizeof(Info);
  constexpr uint32_t statusSize = sizeof(Status);
  std::vector<uint8_t> wire;
  wire.reserve(kWireSize);
  RemoteProtocol::AppendWire(wire, static_cast<uint32_t>(infoSize + kFieldsBeforeInfo + statusSize));
  RemoteProtocol::AppendWire(wire, infoSize);
  RemoteProtocol::AppendWire(wire, statusSize);
  RemoteProtocol::AppendWire(wire, record);
  RemoteProtocol::AppendWire(wire, Check(infoSize, statusSize));
  return wire;
}

template <typename Info, typename Status>
bool RemoteDeviceInfoExtendedT<Info, Status>::ToLocal(const uint8_t* data, size_t size,
                                                      DeviceInfoExtendedT<Info, Status>& out) {
  using Record = DeviceInfoExtendedT<Info, Status>;
  out = Record{};
  if (size < kSizesBytes + kFieldsBeforeInfo + kCheckBytes) return false;
  const uint32_t extendedSize = RemoteProtocol::ReadWire<uint32_t>(data);
  const uint32_t infoSize = RemoteProtocol::ReadWire<uint32_t>(data + 4);
  const uint32_t statusSize = RemoteProtocol::ReadWire<uint32_t>(data + 8);
  // In 64 bits: the peer's sizes may add up beyond 32 bits.
  const uint64_t expectedExtended = uint64_t{infoSize} + kFieldsBeforeInfo + statusSize;
  if (extendedSize != expectedExtended) return false;
  if (uint64_t{size} != expectedExtended + kSizesBytes + kCheckBytes) return false;
  if (RemoteProtocol::ReadWire<uint32_t>(data + size - kCheckBytes) != Check(infoSize, statusSize)) {
    return false;
  }

  const uint8_t* fields = data + kSizesBytes;
  std::memcpy(&out.zmrNumber, fields, sizeof(out.zmrNumber));
  std::memcpy(out.serialNumber, fields + offsetof(Record, serialNumber),
              sizeof(out.serialNumber));
  RemoteProtocol::TerminateTextField(out.serialNumber);
  out.statusValid = fields[offsetof(Record, statusValid)];
  const uint8_t* info = fields + kFieldsBeforeInfo;
  std::memcpy(&out.info, info, std::min<size_t>(infoSize, sizeof(Info)));
  std::memcpy(&out.status, info + infoSize, std::min<size_t>(statusSize, sizeof(Status)));
  return true;
}

template struct RemoteDeviceInfoExtendedT<_KVXUSB_DeviceInfo, _KVXUSB_DeviceStatus>;

}  // namespace DeviceExtension
