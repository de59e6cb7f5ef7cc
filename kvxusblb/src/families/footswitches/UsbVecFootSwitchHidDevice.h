// The VEC foot switch (another maker's four-pedal switch) with the pedal rules of the maker's
// foot switches. A primary table entry of 256 stands for the default pedal: it sends 12 and
// 13 and, when it was the last pedal held, 4 instead of 2.
#pragma once

#include <cstdint>

#include "device/PedalMapper.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbVecFootSwitchHidDevice : public UsbHidDevice, protected PedalMapper::Device {
 public:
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

  uint32_t PedalNumber(uint32_t usage) const;

 protected:
  // PedalMapper::Device
  void SendButtonMessage(uint32_t message) override;

  PedalMapper::PedalTable m_pedalNumbers = {};
};
