// The first pocket-recorder generation: buttons 1..12 on the button collection, two two-bit
// LEDs in its output value, and the recorder commands on a second HID collection of the same
// device (the command collection, offered by the device list through AddChildInterface).
//
// A recorder command is one output value on the command collection; most are answered by a
// status report (a big-endian code mapped to the library's status codes). Setting the clock
// takes seven SetCommandMode calls: mode 214 starts the sequence, the next six calls carry
// the six clock values as their modes, and only the last reads an answer.
//
// The clock sequence is counted once for the whole process, as the recorders expect it, and
// advanced once per HID-manager call: a call with selector 0 gives every recorder it reaches
// the same step, so each of them writes the whole sequence (RecorderClockSequence). The seven
// calls must not be interleaved with another recorder's SetCommandMode (they all run under the
// device manager's lock).
//
// The models with the record sequence derive from it (KRT9400HidDevice and its variants).
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "device/HidInterface.h"
#include "device/SequenceButtonMapper.h"
#include "families/recorders/RecorderClockSequence.h"
#include "kvxusblb/UsbHidDevice.h"

class KRTHidDevice : public UsbHidDevice {
  // Buttons 13..16 lie outside the range: only the models' mappers send 16 (40).
  static constexpr ButtonDefault kButtons[] = {
      {1, 2},   {2, 14},  {3, 8},   {4, 10},  {5, 4},  {6, 6},  {7, 30},  {8, 12},
      {9, 32},  {10, 34}, {11, 36}, {12, 38}, {13, 1}, {14, 1}, {15, 1},  {16, 40}};
  static constexpr USHORT kModels[] = {9220, 9250, 9350, 9351, 9360, 9361, 9750, 9850, 9851};
  static constexpr ProductTypeName kProductTypeNames[] = {
      {9750, "HVT9750"},    {9850, "KRT9850_00"}, {9851, "KRT9850_52"}, {9400, "KRT9400_00"},
      {9401, "KRT9400_52"}, {9450, "KRT9450_00"}, {9451, "KRT9450_52"}, {9350, "KRT9350_00"},
      {9351, "KRT9350_52"}, {9360, "KRT9360_00"}, {9361, "KRT9360_52"}, {9250, "KRT9250"},
      {955, "KRT0955"},     {5610, "KRT5610_00"}, {5611, "KRT5610_52"}};

 public:
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("KRTHidDevice", "KRT9220", kDeviceTypeRecorder, 1, 12, kButtons, kModels)
          .WithProductTypeNames(kProductTypeNames);

  static constexpr uint32_t kRecorderType = kDeviceTypeRecorder;
  static constexpr uint32_t kClockSequenceStartMode = 214;
  // Clock values that follow mode 214.
  static constexpr int32_t kClockSequenceLength = 6;

  KRTHidDevice();
  ~KRTHidDevice() override;

  BOOL CloseHidDevice() override;                                            // 3
  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                     // 11
  HidManagerError DisplayState(uint32_t state) override;                     // 12
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  BOOL SaveDeviceData(HKEY key) override;                                    // 21
  BOOL LoadDeviceData(HKEY key) override;                                    // 22
  HidManagerError SetDirectMode(uint32_t on) override;                       // 24
  HidManagerError GetDirectMode(uint32_t* pOn) override;                     // 25
  // Opens the command collection (8 input button caps) when none is open yet.
  BOOL AddChildInterface(const char* path, const HIDP_CAPS& caps) override;  // 26
  // 2: a barcode reader belongs to this recorder.
  BOOL AddDeviceInfo(uint32_t kind) override;                                // 27
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  // The device command of a command mode (0: none); *pReadStatus tells whether the recorder
  // answers it with a status report.
  virtual uint32_t MapCommandModeToDeviceCommand(uint32_t mode, uint32_t* pReadStatus);  // 85

  bool HasCommandChannel() const { return m_cmdInterface.IsOpen(); }
  uint32_t GetSequenceEnabled() const { return m_sequence.SequenceEnabled(); }
  // The clock values still expected by the sequence in progress (0: none).
  static int32_t ClockSequenceRemaining();

 protected:
  // The clock sequence: 214 starts it, each later call carries one clock value.
  HidManagerError SendCClockCommand(const RecorderClockSequence::Step& step, uint32_t value);
  // Reads the status report of the command just written and maps it to a status code.
  HidManagerError ReadStatusAnswer();
  // The command table; `withUpgradeMode` adds the models' firmware-upgrade command (220).
  static uint32_t MapRecorderCommand(uint32_t mode, uint32_t* pReadStatus, bool withUpgradeMode);
  // Abandons a clock sequence in progress.
  static void ResetClockSequence() { s_clockSequence.Reset(); }

  HidInterface m_cmdInterface;
  SequenceButtonMapper m_sequence;

 private:
  static RecorderClockSequence s_clockSequence;
};
