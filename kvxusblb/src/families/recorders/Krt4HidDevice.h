// The successor of the command-collection recorders (products 8000 and 8001): the same protocol
// with more settings codes (2110..2117, 2119) and no firmware gate on them, the extra mode 1109
// (command 0x17), button 15 sending 58 and button 16 the record-end 40, and models that read
// their mapper choice from settings block 0x81.
#pragma once

#include "families/recorders/Krt3HidDevice.h"

class Krt4HidDevice : public Krt3HidDevice {
  static constexpr ButtonDefault kButtons[] = {
      {1, 2},  {2, 4},   {3, 6},  {4, 14},  {5, 12},  {6, 10},  {7, 52},  {8, 54},
      {9, 0},  {10, 0},  {11, 0}, {12, 0},  {13, 34}, {14, 36}, {15, 58}, {16, 40}};

 public:
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("Krt4HidDevice", "KRT8000", kDeviceTypeRecorder, 1, 16, kButtons);
  static constexpr uint32_t kExtraFileMode = 1109;

  Krt4HidDevice();

  const char* GetDeviceTypeName() override;  // 10
  BOOL Initialize() override;                // 85

 protected:
  HidManagerError CheckSettingsCode(uint32_t code) override;
  bool IsFourthGeneration() const override { return true; }
  HidManagerError ExtraFileMode(uint32_t mode) override;
};
