// Wire form of the combined initialisation's result (the answer data of method 433):
//   u32 result, u32 descriptions read (1 or 0), u32 n, n 20-byte device descriptions.
//
// OS-free; natively fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DeviceExtensionLib/DeviceOperationExtension.h"

namespace DeviceExtension {

struct RemoteTessalineCombinedInitializationResult {
  static constexpr size_t kHeadBytes = 12;
  static constexpr size_t kEntryBytes = sizeof(_KVXUSB_DeviceDescription);

  static std::vector<uint8_t> ToRemote(const CombinedInitializationResult& result);

  // Reads a received wire form into `out` (cleared first). Refuses one shorter than its head;
  // otherwise takes result and flag and the descriptions that arrived whole, never more than
  // the count. Returns false when refused or when fewer than the count arrived.
  static bool ToLocal(const uint8_t* data, size_t size, CombinedInitializationResult& out);
};

}  // namespace DeviceExtension
