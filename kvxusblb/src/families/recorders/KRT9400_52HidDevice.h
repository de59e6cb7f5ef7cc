// The US recorder models 9401 (also 5611): the US-style button mapping of the Classic US
// microphone on the recorder's buttons.
#pragma once

#include <cstdint>

#include "families/recorders/KRT9400HidDevice.h"

class KRT9400_52HidDevice : public KRT9400HidDevice {
  static constexpr USHORT kModels[] = {9401};
  static constexpr ProductTypeName kProductTypeNames[] = {{5611, "KRT5610_52"}};

 public:
  static constexpr FamilyDescriptor kFamily = KRT9400HidDevice::kFamily.Variant(
      "KRT9400_52HidDevice", "KRT9400_52", kModels, kProductTypeNames);

  const char* GetDeviceTypeName() override;                                  // 10
  void PrepareButtonEvents(uint32_t usageCount) override;                    // 23
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  void SendRecordSequence() override;                                        // 86
  void SendReleaseSequence() override;                                       // 87
};
