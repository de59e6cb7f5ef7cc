// The other maker's RS31 foot switch (product 607): the foot switch with a fourth pedal, whose
// raw mode reports "no pedal" as 8 instead of 0.
#pragma once

#include "families/othermakers/OlympusFswHidDevice.h"

class OlympusFswRS31HidDevice : public OlympusFswHidDevice {
  static constexpr ButtonDefault kButtons[] = {{1, 4}, {2, 10}, {3, 12}, {4, 14}};

 public:
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("OlympusFswRS31HidDevice", "3rd Party RS31 FSW Device",
                     kDeviceTypeFootSwitch, 1, 4, kButtons);

  OlympusFswRS31HidDevice() : OlympusFswHidDevice(kFamily) {}
};
