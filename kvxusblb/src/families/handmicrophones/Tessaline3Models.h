// The model families of the third hand-microphone generation, chosen by the model number the
// device reports, in the order premium, premium touch, premium wireless, the 6001 line and
// 5000: "X or newer" means family X or any later one. The family sets the device type and,
// with the firmware version, which features the device has.
//
// OS-free.
#pragma once

#include <cstdint>

namespace kvxusb {

enum class Tessaline3Family : uint8_t {
  None,      // 3100, 3200, 3300 and other models of the plain generation
  Premium,   // 3500, 3510, 3520, 3600, 3610
  Touch,     // 3700 .. 3820
  Wireless,  // 4000, 4010, 4020
  Line6000,  // 6001, 6010, 6020
  Ptl5000,   // 5000
};

Tessaline3Family FamilyOfModel(uint32_t model);
inline bool IsAtLeast(Tessaline3Family family, Tessaline3Family lowest) {
  return static_cast<uint8_t>(family) >= static_cast<uint8_t>(lowest);
}

// Device type by family: 5, premium 6, touch 8, wireless 9, 6001 line 10, 5000 13.
uint32_t DeviceTypeOfModel(uint32_t model);

// The firmware version the feature gates compare: major * 256 + minor, each as one byte.
inline uint32_t GateVersion(uint32_t major, uint32_t minor) {
  return (major & 0xFFu) * 256u + (minor & 0xFFu);
}

// The feature gates (the device's slots 87 to 91).
struct Tessaline3Features {
  bool browserEvent;
  bool newModesEvent;
  bool keyboardEvent;
  bool tl2Mode;
  bool lastButtonEvents;
};
Tessaline3Features FeaturesOf(uint32_t model, uint32_t firmwareMajor, uint32_t firmwareMinor);

}  // namespace kvxusb
