// The device-support policy of one opened device manager, built from Open's support
// arguments: which of the two device lists a new device belongs to.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "kvxusblb/HidManagerEnums.h"
#include "kvxusblb/HidSystem.h"

class DeviceSupportManager {
 public:
  DeviceSupportManager(uint32_t bOlympusSupport, uint32_t quenmarkSupport,
                       uint32_t dolvane4Support, uint32_t orvelloSupport);
  virtual ~DeviceSupportManager() = default;

  // The ProductID belongs to a supported device of another maker (the VendorID is not looked
  // at): such devices go to the other makers' list.
  bool Is3rdPartyDevice(const HIDD_ATTRIBUTES& attributes) const;
  // Whether a device of this type code is admitted to the main list.
  bool IsDeviceSupported(const HIDD_ATTRIBUTES& attributes, uint32_t deviceType) const;

  uint32_t OlympusSupport() const { return m_bOlympusSupport; }
  uint32_t QuenmarkSupportValue() const { return m_quenmarkSupport; }
  uint32_t Dolvane4SupportValue() const { return m_dolvane4Support; }
  // 0 skips the HID search, 1 the disk search, 2 runs both.
  uint32_t OrvelloSupportValue() const { return m_orvelloSupport; }

  static constexpr uint32_t kDeskMicrophoneType = 16;
  static constexpr uint32_t kHandMicrophoneVariantType = 32;
  static constexpr USHORT kOlympusVendorId = 0x07B4;

 private:
  uint32_t m_bOlympusSupport;
  uint32_t m_quenmarkSupport;
  uint32_t m_dolvane4Support;
  uint32_t m_orvelloSupport;
  std::array<USHORT, 5> m_3rdPartyProductIds = {663, 664, 665, 666, 42};
};
