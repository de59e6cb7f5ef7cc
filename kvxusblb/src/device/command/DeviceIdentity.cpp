#include "device/command/DeviceIdentity.h"

namespace kvxusb {

bool IsPtl5000SerialString(const wchar_t* text, size_t length) {
  static constexpr wchar_t kPrefix[] = L"PTL5000";
  constexpr size_t kPrefixLength = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
  if (text == nullptr || length < kPrefixLength) return false;
  for (size_t i = 0; i < kPrefixLength; ++i) {
    if (text[i] != kPrefix[i]) return false;
  }
  return true;
}

KVXUSB_CMD ModelNumberQuery(const DeviceIdentity& identity) {
  if (!identity.premium) return KVXUSB_CMD_GET_MODEL_NUMBER;
  if (identity.headset || identity.ptl5000) return KVXUSB_CMD_GET_CONFIGURATION_96;
  return KVXUSB_CMD_GET_MODEL_INFO;
}

// Each later variant's rule replaces the earlier one's.
uint16_t ModelNumberFromAnswer(const DeviceIdentity& identity, const CommandAnswer& answer) {
  if (!identity.premium) return answer.Word(7);
  uint16_t model = answer.Word(6);
  if (identity.premiumTouch) model = answer.Word(4);
  if (identity.premiumWireless) model = answer.Word(2);
  if (identity.headset) model = answer.Word(7);
  if (identity.ptl5000) model = answer.Word(5);
  return model;
}

void ApplyFirmwareVersions(const DeviceIdentity& identity, const CommandAnswer& answer,
                           FirmwareVersions& versions) {
  versions.major = answer.Byte(5);
  versions.minor = answer.Word(7);
  if (identity.ptl5000) {
    versions.ambientMobile1 = answer.Byte(3);
    versions.ambientMobile2 = answer.Byte(4);
  } else if (identity.premiumWireless || identity.headset) {
    versions.dock = answer.Byte(4);
    versions.mobile = answer.Byte(3);
    versions.remoteControl = answer.Byte(2);
  }
}

void ApplyBridgeVersions(const CommandAnswer& answer, FirmwareVersions& versions) {
  versions.bridgeMajor = answer.Byte(3);
  versions.bridgeMinor = answer.Byte(4);
  versions.mobile = answer.Word(7);
  versions.remoteControl = 0;
}

}  // namespace kvxusb
