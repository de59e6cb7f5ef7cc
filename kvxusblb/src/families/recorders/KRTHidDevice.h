// The first pocket-recorder generation: buttons 1..12 on the button collection, two two-bit
// LEDs in its output value, and the recorder commands on a second HID collection of the same
// device (the command collection, offered by the device list through AddChildInterface).
//
// A recorder command is one output value on the command collection; most are answered by a
// status report (a big-endian code mapped to the library's status codes). Setting the clock
// takes seven SetCommandMode calls: mode 214 starts the sequence, the next six calls carry
// the six clock values as their modes, and only the last reads an answer.
//
// The clock sequence is counted once for the whole process, as the recorders expect it: the
// seven calls must not be interleaved with another recorder's SetCommandMode (they all run
// under the device manager's lock).
//
// The models with the record sequence derive from it (KRT9400HidDevice and its variants).
#pragma once

#include <atomic>
#include <cstdint>

#include "device/HidInterface.h"
#include "device/SequenceButtonMapper.h"
#include "kvxusblb/UsbHidDevice.h"

class KRTHidDevice : public UsbHidDevice {
 public:
  static constexpr uint32_t kRecorderType = 1;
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
  static int32_t ClockSequenceRemaining() { return s_clockSequenceCounter.load(); }

 protected:
  // The clock sequence: 214 starts it, each later call carries one clock value.
  HidManagerError SendCClockCommand(uint32_t value);
  // Reads the status report of the command just written and maps it to a status code.
  HidManagerError ReadStatusAnswer();
  // The command table; `withUpgradeMode` adds the models' firmware-upgrade command (220).
  static uint32_t MapRecorderCommand(uint32_t mode, uint32_t* pReadStatus, bool withUpgradeMode);
  // Abandons a clock sequence in progress.
  static void ResetClockSequence() { s_clockSequenceCounter.store(0); }

  HidInterface m_cmdInterface;
  SequenceButtonMapper m_sequence;

 private:
  static std::atomic<int32_t> s_clockSequenceCounter;
};
