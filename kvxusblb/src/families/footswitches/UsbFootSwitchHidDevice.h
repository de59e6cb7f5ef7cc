// The maker's foot switch: pedal buttons 1..3 mapped by the pedal rules (PedalMapper), with a
// primary and an alternate button table; SetGQTConfiguration's bit 0 chooses the primary
// (set) or the alternate table (clear). The models 2320 and 2330 derive from it with their
// own tables.
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "device/PedalMapper.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbFootSwitchHidDevice : public UsbHidDevice, protected PedalMapper::Device {
  static constexpr ButtonDefault kButtons[] = {{1, 12, 12, 2}, {2, 4, 4, 3}, {3, 14, 14, 1}};
  static constexpr USHORT kModels[] = {6212};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbFootSwitchHidDevice", "6220", kDeviceTypeFootSwitch, 1, 3, kButtons, kModels);

  UsbFootSwitchHidDevice();
  ~UsbFootSwitchHidDevice() override = default;

  const char* GetDeviceTypeName() override;  // 10
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;  // 14
  BOOL SaveDeviceData(HKEY key) override;                           // 21
  BOOL LoadDeviceData(HKEY key) override;                           // 22
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  bool IsLowerPedalActive(uint32_t pedal) override;                 // 85
  uint32_t GetNextActivePedalMessage(uint32_t pedal) override;      // 86

  // The pedal position of a button (0 outside the table).
  uint32_t PedalNumber(uint32_t usage) const { return m_pedals.PedalNumber(usage); }

 protected:
  // The models: the same pedal rules with their own defaults.
  explicit UsbFootSwitchHidDevice(const FamilyDescriptor& family);

  // PedalMapper::Device
  void SendButtonMessage(uint32_t message) override;

  PedalMapper m_pedals;
};
