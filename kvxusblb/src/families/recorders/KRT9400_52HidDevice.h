// The US recorder models 9401 (also 5611): the US-style button mapping of the Classic US
// microphone on the recorder's buttons.
#pragma once

#include <cstdint>

#include "families/recorders/KRT9400HidDevice.h"

class KRT9400_52HidDevice : public KRT9400HidDevice {
 public:
  const char* GetDeviceTypeName() override;                                  // 10
  void PrepareButtonEvents(uint32_t usageCount) override;                    // 23
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  void SendRecordSequence() override;                                        // 86
  void SendReleaseSequence() override;                                       // 87
};
