// What a command-protocol device says about itself at initialisation, and the rules that read
// its model number and firmware versions from the identity answers: which fields an answer
// carries depends on the model variant found before.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/command/CommandAnswer.h"
#include "device/command/CommandCodes.h"

namespace kvxusb {

struct DeviceIdentity {
  bool premium = false;
  bool premiumTouch = false;
  bool premiumWireless = false;
  bool headset = false;
  bool ptl5000 = false;         // the USB serial string starts with "PTL5000"
  uint8_t advancedFlags = 0;    // 0x83 byte 1
};

// The version words of a device and its parts; 0 for a part it does not have.
struct FirmwareVersions {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t bridgeMajor = 0;
  uint16_t bridgeMinor = 0;
  uint16_t dock = 0;
  uint16_t mobile = 0;
  uint16_t remoteControl = 0;
  uint16_t ambientMobile1 = 0;
  uint16_t ambientMobile2 = 0;

  // (major << 8) | minor, as the protocol compares versions.
  uint32_t Combined() const { return (static_cast<uint32_t>(major) << 8) | minor; }
};

// Advanced-flags bit 0: the device talks through a wireless bridge whose versions 0x91 gives.
inline constexpr uint8_t kAdvancedFlagBridge = 0x01;

// Whether a USB serial number string marks the "PTL5000" model: its first seven characters are
// exactly "PTL5000" (`length` characters are readable; a shorter text is not that model).
bool IsPtl5000SerialString(const wchar_t* text, size_t length);

// The query that gives the model number.
KVXUSB_CMD ModelNumberQuery(const DeviceIdentity& identity);
// The model number from that query's answer.
uint16_t ModelNumberFromAnswer(const DeviceIdentity& identity, const CommandAnswer& answer);

// The firmware versions from the 0x91 answer (the device's own and, by variant, its parts').
void ApplyFirmwareVersions(const DeviceIdentity& identity, const CommandAnswer& answer,
                           FirmwareVersions& versions);
// The bridge's versions from a 0x91 answer of a device with advanced-flags bit 0.
void ApplyBridgeVersions(const CommandAnswer& answer, FirmwareVersions& versions);
// The remote control's word of a later 0x91 answer.
inline uint16_t RemoteControlVersionOf(const CommandAnswer& answer) { return answer.Byte(2); }

// Firmware below 1.17 drops a query that an unsolicited report overtook, so the query is
// written again before each re-read.
inline bool NeedsRewriteBeforeReread(const FirmwareVersions& versions) {
  return versions.Combined() < 0x0111;
}

}  // namespace kvxusb
