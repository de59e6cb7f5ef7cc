#include "DeviceExtensionLib/RemoteTessalineCombinedInitializationResult.h"

#include "CommonLib/Log.h"
#include "RemoteProtocol/WireBytes.h"

namespace DeviceExtension {

std::vector<uint8_t> RemoteTessalineCombinedInitializationResult::ToRemote(
    const CombinedInitializationResult& result) {
  KVX_TRACE("RemoteTessalineCombinedInitializationResult::ToRemote");
  std::vector<uint8_t> wire;
  wire.reserve(kHeadBytes + kEntryBytes * result.descriptions.size());
  RemoteProtocol::AppendWire(wire, static_cast<uint32_t>(result.result));
  RemoteProtocol::AppendWire(wire, static_cast<uint32_t>(result.descriptionsRead ? 1 : 0));
  RemoteProtocol::AppendWire(wire, static_cast<uint32_t>(result.descriptions.size()));
  for (const _KVXUSB_DeviceDescription& description : result.descriptions) {
    RemoteProtocol::AppendWire(wire, description);
  }
  return wire;
}

bool RemoteTessalineCombinedInitializationResult::ToLocal(const uint8_t* data, size_t size,
                                                          CombinedInitializationResult& out) {
  out = CombinedInitializationResult{};
  if (size < kHeadBytes) return false;
  out.result = RemoteProtocol::ReadWire<uint32_t>(data);
  out.descriptionsRead = RemoteProtocol::ReadWire<uint32_t>(data + 4) != 0;
  const uint64_t count = RemoteProtocol::ReadWire<uint32_t>(data + 8);
  // Only whole entries that arrived are read, however large the count claims to be.
  const uint64_t received = (size - kHeadBytes) / kEntryBytes;
  const uint64_t taken = count < received ? count : received;
  out.descriptions.reserve(static_cast<size_t>(taken));
  for (uint64_t i = 0; i < taken; ++i) {
    out.descriptions.push_back(RemoteProtocol::ReadWire<_KVXUSB_DeviceDescription>(
        data + kHeadBytes + static_cast<size_t>(i) * kEntryBytes));
  }
  return taken == count;
}

}  // namespace DeviceExtension
