// The US model of the Classic hand microphone: the US-style button mapping (record sequence
// 5, 6, 7, 4, 5 or 28 in direct mode, the release sequence while recording, the return button
// going back to what was held with it) and the direct mode, in which 2..7 are sent as 24..29.
#pragma once

#include <cstdint>

#include "families/handmicrophones/UsbTessalineClassicHidDevice.h"

class UsbTessalineClassicUsHidDevice : public UsbTessalineClassicHidDevice {
  static constexpr USHORT kModels[] = {6265};

 public:
  static constexpr FamilyDescriptor kFamily = UsbTessalineClassicHidDevice::kFamily.Variant(
      "UsbTessalineClassicUsHidDevice", "6264_52", kModels);

  const char* GetDeviceTypeName() override;                                  // 10
  void PrepareButtonEvents(uint32_t usageCount) override;                    // 23
  HidManagerError SetDirectMode(uint32_t on) override;                       // 24
  HidManagerError GetDirectMode(uint32_t* pOn) override;                     // 25
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  void SendRecordSequence() override;                                        // 85
  void SendReleaseSequence() override;                                       // 86
};
