// The recorder model 9450: the 9400 with the firmware-upgrade command (mode 220).
#pragma once

#include <cstdint>

#include "families/recorders/KRT9400HidDevice.h"

class KRT9450HidDevice : public KRT9400HidDevice {
  static constexpr USHORT kModels[] = {9450};

 public:
  static constexpr FamilyDescriptor kFamily =
      KRT9400HidDevice::kFamily.Variant("KRT9450HidDevice", "KRT9450_00", kModels);

  const char* GetDeviceTypeName() override;  // "KRT9450_00"
  uint32_t MapCommandModeToDeviceCommand(uint32_t mode, uint32_t* pReadStatus) override;  // 85
};
