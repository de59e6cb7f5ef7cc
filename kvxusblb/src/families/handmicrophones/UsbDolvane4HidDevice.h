// The other line's hand microphone, served with the third generation's protocol: one model
// (100) with a fixed type name, device type 32 (admitted only by its own support switch), no
// model-number change and no TL2 mode; the keyboard, browser, new-modes and last-button
// features are always there.
#pragma once

#include "families/handmicrophones/UsbTessaline3HidDevice.h"

constexpr FamilyDescriptor Dolvane4Descriptor() {
  FamilyDescriptor family =
      UsbTessaline3HidDevice::kFamily.Variant("UsbDolvane4HidDevice", "DV4_0100");
  family.deviceType = 32;
  return family;
}

class UsbDolvane4HidDevice : public UsbTessaline3HidDevice {
 public:
  static constexpr FamilyDescriptor kFamily = Dolvane4Descriptor();

  UsbDolvane4HidDevice();

  const char* GetDeviceTypeName() override;                       // 10
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;       // 28
  HidManagerError SetZMRNumber(uint16_t number) override;         // 29
  HidManagerError SetTL2Mode(uint32_t mode) override;             // 46
  HidManagerError GetTL2Mode(uint32_t* pMode) override;           // 47
  BOOL Initialize() override;                                     // 85
  bool IsBrowserEventSupported() override { return true; }        // 87
  bool IsNewModesEventSupported() override { return true; }       // 88
  bool IsKeyboardEventSupported() override { return true; }       // 89
  bool IsTL2ModeSupported() override { return false; }            // 90
  bool IsLastButtonEventsSupported() override { return true; }    // 91
};
