// The other maker's foot switch (product 536): pedals 1..3 in report byte 3, further buttons
// in byte 2, the Classic-style mapper with the pedals' idle message 2 after every 5, and the raw
// mode of the foot switches (byte 3 as BUTTON_STATE). No drive.
//
// A report with no pedal held after one with none held stands for button 4, the raw mode's 8:
// it is pressed then, and released by the next report that holds a pedal.
#pragma once

#include "families/othermakers/OlympusHidDevice.h"

class OlympusFswHidDevice : public OlympusHidDevice {
  static constexpr ButtonDefault kButtons[] = {{1, 12}, {2, 4}, {3, 14}};

 public:
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("OlympusFswHidDevice", "3rd Party FSW Device", kDeviceTypeFootSwitch, 1, 3,
                     kButtons);
  static constexpr uint16_t kFootSwitchModelNumber = 21071;
  static constexpr uint16_t kFootSwitchInfoProductId = 6212;
  static constexpr uint16_t kRs31ProductId = 607;
  // The button a report without pedals stands for, and its raw value.
  static constexpr uint32_t kNoPedalButton = 4;
  static constexpr uint8_t kNoPedalRawValue = 8;

  OlympusFswHidDevice();

  BOOL Initialize() override;                                                // 85
  BOOL HandleButtonEvents() override;                                        // 86
  BOOL MapButtonAndSendMessageInt(uint32_t button, BOOL pressed, uint32_t* pMessage) override;  // 87

 protected:
  OlympusFswHidDevice(const FamilyDescriptor& family);

 private:
  void HandleRawReport(uint8_t value);
};
