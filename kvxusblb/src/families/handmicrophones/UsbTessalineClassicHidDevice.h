// The Classic hand microphone: buttons 1..9, LEDs in the output value, and the record
// sequence (the record button sends a whole sequence while the record-sequence switch is on;
// SetCommandMode 202/203 turn it on and off, and it is kept per user with the buttons).
//
// The US variants derive from it and replace the button mapping by the US style.
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "device/SequenceButtonMapper.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbTessalineClassicHidDevice : public UsbHidDevice, protected SequenceButtonMapper::Device {
  static constexpr ButtonDefault kButtons[] = {{1, 2}, {2, 14}, {3, 8},  {4, 10}, {5, 4},
                                               {6, 6}, {7, 18}, {8, 12}, {9, 22}};
  static constexpr USHORT kModels[] = {6264};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "UsbTessalineClassicHidDevice", "6264", kDeviceTypeMicrophone, 1, 9, kButtons, kModels);

  UsbTessalineClassicHidDevice();
  ~UsbTessalineClassicHidDevice() override = default;

  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                     // 11
  // 202 turns the record sequence on, 203 off; no device access.
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;           // 14
  BOOL SaveDeviceData(HKEY key) override;                                    // 21
  BOOL LoadDeviceData(HKEY key) override;                                    // 22
  void PrepareButtonEvents(uint32_t usageCount) override;                    // 23
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  // Sent instead of the record message while playing (5, 6, 4).
  void SendRecordSequence() override;                                        // 85
  // Holds its slot; the Classic mapper does not use it (5).
  void SendReleaseSequence() override;                                       // 86

  uint32_t GetSequenceEnabled() const { return m_sequence.SequenceEnabled(); }

 protected:
  // SequenceButtonMapper::Device
  uint32_t ButtonTableMessage(uint32_t usage) override;
  void SendButtonMessage(uint32_t message) override;
  void RememberPlayState(uint32_t message) override;

  SequenceButtonMapper m_sequence;
  SequenceButtonMapper::Profile m_profile = SequenceButtonMapper::MicrophoneProfile();
};
