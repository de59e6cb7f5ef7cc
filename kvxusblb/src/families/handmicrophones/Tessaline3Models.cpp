#include "families/handmicrophones/Tessaline3Models.h"

#include <initializer_list>

namespace kvxusb {

namespace {

using Family = Tessaline3Family;

bool IsOneOf(uint32_t model, std::initializer_list<uint32_t> models) {
  for (const uint32_t m : models) {
    if (m == model) return true;
  }
  return false;
}

}  // namespace

Tessaline3Family FamilyOfModel(uint32_t model) {
  if (IsOneOf(model, {3500, 3510, 3520, 3600, 3610})) return Family::Premium;
  if (IsOneOf(model, {3700, 3710, 3720, 3800, 3810, 3820})) return Family::Touch;
  if (IsOneOf(model, {4000, 4010, 4020})) return Family::Wireless;
  if (IsOneOf(model, {6001, 6010, 6020})) return Family::Line6000;
  if (model == 5000) return Family::Ptl5000;
  return Family::None;
}

uint32_t DeviceTypeOfModel(uint32_t model) {
  switch (FamilyOfModel(model)) {
    case Family::Premium: return 6;
    case Family::Touch: return 8;
    case Family::Wireless: return 9;
    case Family::Line6000: return 10;
    case Family::Ptl5000: return 13;
    default: return 5;
  }
}

Tessaline3Features FeaturesOf(uint32_t model, uint32_t firmwareMajor, uint32_t firmwareMinor) {
  const Family family = FamilyOfModel(model);
  const uint32_t version = GateVersion(firmwareMajor, firmwareMinor);
  const bool wirelessOrNewer = IsAtLeast(family, Family::Wireless);
  const bool premiumOrNewer = IsAtLeast(family, Family::Premium);
  const bool touch = family == Family::Touch;
  Tessaline3Features features{};
  features.browserEvent = wirelessOrNewer || (touch && version >= 817);
  features.newModesEvent = family == Family::Line6000 || (wirelessOrNewer && version >= 1073) ||
                           (touch && version >= 817) ||
                           (family == Family::Premium && version >= 571);
  features.keyboardEvent = premiumOrNewer && version >= 562;
  features.tl2Mode = !wirelessOrNewer && (firmwareMinor & 0xFFu) >= 65;
  features.lastButtonEvents = premiumOrNewer && version >= 565;
  return features;
}

}  // namespace kvxusb
