// The US recorder model 9451: the 9401 with the firmware-upgrade command (mode 220).
#pragma once

#include <cstdint>

#include "families/recorders/KRT9400_52HidDevice.h"

class KRT9450_52HidDevice : public KRT9400_52HidDevice {
  static constexpr USHORT kModels[] = {9451};

 public:
  static constexpr FamilyDescriptor kFamily =
      KRT9400_52HidDevice::kFamily.Variant("KRT9450_52HidDevice", "KRT9450_52", kModels);

  const char* GetDeviceTypeName() override;  // "KRT9450_52"
  uint32_t MapCommandModeToDeviceCommand(uint32_t mode, uint32_t* pReadStatus) override;  // 85
};
