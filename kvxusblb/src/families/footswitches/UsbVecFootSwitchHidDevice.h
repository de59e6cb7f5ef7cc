// The VEC foot switch (another maker's four-pedal switch) with the pedal rules of the maker's
// foot switches. A primary table entry of 256 stands for the default pedal: it sends 12 and
// 13 and, when it was the last pedal held, 4 instead of 2.
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "device/PedalMapper.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbVecFootSwitchHidDevice : public UsbHidDevice, protected PedalMapper::Device {
  static constexpr ButtonDefault kButtons[] = {
      {1, 14, 14, 1}, {2, 4, 4, 3}, {3, 12, 12, 2}, {4, 10, 10, 4}};
  static constexpr USHORT kModels[] = {255};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbVecFootSwitchHidDevice", "VEC_USB", kDeviceTypeFootSwitch, 1, 4, kButtons, kModels);

  UsbVecFootSwitchHidDevice();
  ~UsbVecFootSwitchHidDevice() override = default;

  const char* GetDeviceTypeName() override;  // 10
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;  // 14
  BOOL SaveDeviceData(HKEY key) override;                           // 21
  BOOL LoadDeviceData(HKEY key) override;                           // 22
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  bool IsLowerPedalActive(uint32_t pedal) override;                 // 85
  uint32_t GetNextActivePedalMessage(uint32_t pedal) override;      // 86

  uint32_t PedalNumber(uint32_t usage) const { return m_pedals.PedalNumber(usage); }

 protected:
  // PedalMapper::Device
  void SendButtonMessage(uint32_t message) override;

  PedalMapper m_pedals;
};
