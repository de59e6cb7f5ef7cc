// The other maker's RM microphones (products 663-666): announced as another maker's device
// (KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED with its name and serial), which they read over their
// own small command channel on the first open. They join the other makers' list whatever the
// support switches say; their reports are not handled, and their removal sends nothing.
#pragma once

#include "families/othermakers/OlympusHidDevice.h"
#include "families/othermakers/OlympusRMCmdInterface.h"

class OlympusRMHidDevice : public OlympusHidDevice {
  static constexpr ButtonDefault kButtons[] = {{1, 0}};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "OlympusRMHidDevice", "", kDeviceTypeRecorder, 0, 8, kButtons);

  OlympusRMHidDevice();

  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;     // 32
  BOOL RegisterHidDevice(HWND window, uint32_t deviceCount) override;        // 76
  BOOL UnRegisterHidDevice() override;                                       // 77
  BOOL HandleDeviceReport() override;                                        // 81
  BOOL Initialize() override;                                                // 85

 private:
  OlympusRMCmdInterface m_cmdInterface;
  olympusrm::NameText m_deviceName = {};
  olympusrm::SerialText m_serialText = {};
  KVXUSB_3rdPartyDevice m_3rdPartyDevice = {};
};
