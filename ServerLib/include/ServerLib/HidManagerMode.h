// The ways a server-side HID manager reaches the devices: on this machine, through the next hop
// of a remote session over one of the two remote channels, or not at all.
#pragma once

#include <cstdint>

enum class HidManagerMode : uint32_t {
  Local = 0,
  // Compatibility modes over the first channel.
  WTSCompatibility = 1,
  CitrixCompatibility = 2,
  VMwareCompatibility = 3,
  // Over the second channel.
  WTS2 = 4,
  Citrix2 = 5,
  VMware2 = 6,
  // Over the first channel.
  WTS1 = 7,
  Citrix1 = 8,
  VMware1 = 9,
  // An override value only: where no remote channel answers, NotSupported rather than Local.
  ReturnErrorInsteadOfLocalFallback = 10,
  // Not parsable: states the front reaches by itself.
  Disconnected = 11,
  NotSupported = 12,
  // The older dispatcher's way; the session kind comes from the remote-session detection.
  RegistryCompatibility = 13,
};
