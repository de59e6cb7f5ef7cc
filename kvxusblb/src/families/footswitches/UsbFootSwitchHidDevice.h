// The maker's foot switch: pedal buttons 1..3 mapped by the pedal rules (PedalMapper), with a
// primary and an alternate button table; SetGQTConfiguration's bit 0 chooses the primary
// (set) or the alternate table (clear). The models 2320 and 2330 derive from it with their
// own tables.
#pragma once

#include <cstdint>

#include "device/PedalMapper.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbFootSwitchHidDevice : public UsbHidDevice, protected PedalMapper::Device {
 public:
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
  uint32_t PedalNumber(uint32_t usage) const;

 protected:
  static constexpr uint32_t kFootSwitchType = 3;

  // Sets the button range and the tables: entries[i] = {button, primary, alternate, pedal}.
  struct ButtonDefault {
    uint32_t button;
    uint32_t primary;
    uint32_t alternate;
    uint32_t pedal;
  };
  template <size_t N>
  void SetButtonDefaults(const ButtonDefault (&entries)[N]) {
    m_dwFirstButton = entries[0].button;
    m_dwLastButton = entries[N - 1].button;
    for (const ButtonDefault& entry : entries) {
      m_primaryMessages[entry.button] = entry.primary;
      m_alternateMessages[entry.button] = entry.alternate;
      m_pedalNumbers[entry.button] = entry.pedal;
    }
  }

  // PedalMapper::Device
  void SendButtonMessage(uint32_t message) override;

  PedalMapper::PedalTable m_pedalNumbers = {};
};
