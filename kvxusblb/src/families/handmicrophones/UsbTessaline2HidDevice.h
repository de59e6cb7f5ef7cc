// The second-generation hand microphone: buttons, LEDs and identity over the nine-byte command
// channel of the same HID path its reports arrive on.
//
// The device is identified once, on the first open after arrival or a close (model number,
// serial number); the model chooses the button mapper (Classic style, or US style on the US
// models), whether the record button's sequence is on and whether the code page exists. The
// button table is fixed: the device's own assignments live in the device.
//
// Threads: reports are handled on the reader thread; the operations run on the caller's thread
// under the device manager's lock, every command under the machine-wide command mutex.
#pragma once

#include <cstdint>

#include "device/FamilyDescriptor.h"
#include "device/SequenceButtonMapper.h"
#include "device/command/CommandInterface.h"
#include "families/handmicrophones/MicrophoneReports.h"
#include "families/handmicrophones/UsbTessalineHidDevice.h"

class UsbTessaline2HidDevice : public UsbTessalineHidDevice,
                               protected SequenceButtonMapper::Device {
  static constexpr ButtonDefault kButtons[] = {
      {1, 6},   {2, 2},   {3, 20},  {4, 14},  {5, 12},  {6, 10},  {7, 8},   {8, 42},  {9, 0},
      {10, 0},  {11, 22}, {12, 44}, {13, 46}, {14, 48}, {15, 50}, {16, 18}, {17, 40}};
  static constexpr uint32_t kDeviceType = 2;

 public:
  // "5276" is the type name of a model without a name of its own.
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("UsbTessaline2HidDevice", "5276", kDeviceType, 1, 17, kButtons);

  UsbTessaline2HidDevice();
  ~UsbTessaline2HidDevice() override = default;

  BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) override;  // 1
  BOOL CloseHidDevice() override;                                            // 3
  uint32_t GetDeviceId() override;                                           // 6
  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                     // 11
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  // Buttons 1..18 are accepted and nothing is stored: the table is fixed.
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;           // 14
  BOOL SaveDeviceData(HKEY key) override;                                    // 21
  BOOL LoadDeviceData(HKEY key) override;                                    // 22
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;                  // 28
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;     // 32
  HidManagerError SetLED(uint32_t led, uint32_t offset, uint32_t state) override;  // 39
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  BOOL HandleDeviceReport() override;                                        // 81
  // Identifies the device over the command channel; 1 on success.
  virtual BOOL Initialize();                                                 // 85
  // One button report: releases, then new presses, through the model's mapper.
  virtual BOOL HandleButtonEvents(const kvxusb::ButtonBytes& bytes);         // 86

  uint32_t GetSequenceEnabled() const { return m_sequence.SequenceEnabled(); }
  bool UsesUsMapper() const { return !m_classicMapper; }

 protected:
  // SequenceButtonMapper::Device
  uint32_t ButtonTableMessage(uint32_t usage) override;
  void SendButtonMessage(uint32_t message) override;
  void SendRecordSequence() override;
  void SendReleaseSequence() override;
  void RememberPlayState(uint32_t message) override;

  CommandInterface m_hidCommandInterface;
  uint16_t m_wZMRNumber = 0;
  char m_szSerialNumber[9] = {};
  bool m_classicMapper = true;
  SequenceButtonMapper m_sequence;

 private:
  // Whether the model's record button keeps its plain message (no record sequence).
  bool KeepsPlainRecordButton() const;
  void ApplyModelSettings();
  void PrepareMapper(const kvxusb::ButtonStates& held, uint32_t newPresses);

  bool m_needsInitialize = true;
  SequenceButtonMapper::Profile m_profile;
  kvxusb::ButtonStates m_previousButtons = {};
};
