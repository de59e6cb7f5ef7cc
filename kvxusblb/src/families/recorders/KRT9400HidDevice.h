// The recorder models 9400 (also sold as 955 and 5610) with the Classic microphones' record
// sequence on their buttons (usages 1..16 except 13..15; the release of 16 is not mapped).
// The US models derive from it (KRT9400_52HidDevice).
#pragma once

#include <cstdint>

#include "families/recorders/KRTHidDevice.h"
#include "device/SequenceButtonMapper.h"

class KRT9400HidDevice : public KRTHidDevice, protected SequenceButtonMapper::Device {
  static constexpr USHORT kModels[] = {9400};
  static constexpr ProductTypeName kProductTypeNames[] = {{955, "KRT0955"},
                                                          {5610, "KRT5610_00"}};

 public:
  static constexpr FamilyDescriptor kFamily = KRTHidDevice::kFamily.Variant(
      "KRT9400HidDevice", "KRT9400_00", kModels, kProductTypeNames);

  const char* GetDeviceTypeName() override;                                  // 10
  void PrepareButtonEvents(uint32_t usageCount) override;                    // 23
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  void SendRecordSequence() override;                                        // 86
  void SendReleaseSequence() override;                                       // 87

 protected:
  // SequenceButtonMapper::Device
  uint32_t ButtonTableMessage(uint32_t usage) override;
  void SendButtonMessage(uint32_t message) override;
  void RememberPlayState(uint32_t message) override;

  SequenceButtonMapper::Profile m_profile = SequenceButtonMapper::RecorderProfile();
};
