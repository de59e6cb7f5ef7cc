// Wire records of the device-operation extension methods (430-433, 437) that the method
// encodings need to know.
#pragma once

#include <cstdint>

namespace RemoteProtocol {

constexpr uint32_t kKrtUsageCount = 4;
constexpr uint32_t kKrtEntriesPerUsage = 41;  // entry 0 the usage record, 1-40 the keywords
constexpr uint32_t kKrtEntrySize = 30;

// Size of the wire form of the extended device record (methods 430 and 431).
constexpr uint32_t kRemoteDeviceInfoExtendedSize = 900;

#pragma pack(push, 1)

// A recorder's extended settings, each entry exactly as the recorder answers it.
struct KRTSettingsExtended {
  uint8_t entries[kKrtUsageCount][kKrtEntriesPerUsage][kKrtEntrySize];
};

#pragma pack(pop)

static_assert(sizeof(KRTSettingsExtended) == 4920, "wire size");

}  // namespace RemoteProtocol
