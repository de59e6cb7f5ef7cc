// One open HID report channel of a device, used for request and answer traffic.
//
// The command interfaces of the device families derive from it privately; device classes hold
// it as a member. It opens a device path, builds the report buffers from the interface's
// capabilities, writes one output value or a whole raw output report, and reads one input
// report with a time-out.
//
// Every read and write is one overlapped operation with a bounded wait, so a silent or stuck
// device can never hold its caller (who may hold the device manager's lock) for long: on a
// time-out the operation is cancelled, and the buffer and OVERLAPPED it uses are reused or
// freed only after the system reported the operation finished. If it never does, they are
// left alone (deliberately not freed) so the system can't write into freed memory.
//
// Threads: one exchange at a time per object (callers serialise them with the command mutex).
// All platform calls go through kvxusb::HidSystem().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kvxusblb/HidHolders.h"
#include "kvxusblb/HidInterfaceDescription.h"
#include "kvxusblb/HidSystem.h"

class HidInterface {
 public:
  // Time limits.
  static constexpr DWORD kAnswerTimeoutMs = 1000;              // one answer to a request
  static constexpr DWORD kUpgradePermissionTimeoutMs = 10000;  // see AnswerTimeoutMs
  static constexpr DWORD kStatusReadTimeoutMs = 5000;          // ReadFromDevice
  static constexpr DWORD kWriteTimeoutMs = 5000;               // one output report
  static constexpr DWORD kCancelWaitMs = 1000;                 // a cancelled operation to finish
  // Reads of one ReadCustomData call whose answer keeps timing out: the first and four
  // re-sends of the request.
  static constexpr int kMaxReadAttempts = 5;

  // The wireless microphone's firmware-upgrade permission query, which it answers slowly.
  static constexpr USHORT kWirelessMicrophoneProductId = 3000;
  static constexpr uint8_t kUpgradePermissionCommand = 0x90;

  HidInterface();
  virtual ~HidInterface();
  HidInterface(const HidInterface&) = delete;
  HidInterface& operator=(const HidInterface&) = delete;

  // Opens `path`. Not overlapped: the channel itself (capabilities read, buffers built);
  // overlapped: only a second handle for the caller's own reads. 1 on success, else 0.
  virtual int OpenHidDevice(const char* path, int overlapped);
  // Builds the report buffers and the input and output item lists from the capabilities.
  virtual int FillDeviceInfo();
  // Closes both handles and frees the buffers; 1.
  virtual int CloseHidDevice();
  // Writes an output report whose first output value item is `value`; non-zero on success.
  virtual int WriteToDevice(uint32_t value);
  // Writes an output report with report id 0 and `payload` from byte 1 on (the rest zero);
  // a payload longer than OutputReportByteLength - 1 is refused. Non-zero on success.
  virtual int WriteCustomData(const uint8_t* payload, size_t length);
  // Reads one input report (waiting up to kStatusReadTimeoutMs); `value` receives
  // (byte 0 << 8) | byte 1. On failure 0, and `value` receives the system error
  // (ERROR_TIMEOUT when no report came).
  virtual int ReadFromDevice(uint32_t reserved, uint32_t* value);
  // Reads one answer into `buffer` without its report id (InputReportByteLength - 1 bytes;
  // a shorter buffer is cleared and refused). An answer that does not come in time is asked
  // for again by re-sending the last output report, up to kMaxReadAttempts reads per call.
  // 1 on success, else 0.
  virtual int ReadCustomData(uint8_t* buffer, size_t length);
  // Opens `path` for reading and writing (shared). Not overlapped: also reads the
  // capabilities and fills the buffers. The handle, or INVALID_HANDLE_VALUE.
  virtual HANDLE OpenAndFillDeviceInfo(const char* path, int overlapped);

  bool IsOpen() const { return m_hDevice != INVALID_HANDLE_VALUE; }
  HANDLE GetDeviceHandle() const { return m_hDevice; }
  HANDLE GetOverlappedDeviceHandle() const { return m_hOverlappedDevice; }
  const char* GetDevicePath() const { return m_szDevicePath; }
  const HIDP_CAPS& GetCaps() const { return m_interface.caps; }
  const HIDD_ATTRIBUTES& GetAttributes() const { return m_interface.attributes; }

 protected:
  enum class ReadOutcome {
    Completed,  // a report arrived; the input report buffer holds it
    Failed,     // the read failed (error given)
    TimedOut,   // nothing came in time; the read was cancelled cleanly
    Abandoned,  // nothing came and the cancel did not finish the read either
  };

  // How a timed read reports itself: a prefix of its log texts, and how long it waits for a
  // cancelled read to finish.
  struct ReadStyle {
    const char* logPrefix;
    DWORD cancelWaitMs;
  };
  // One overlapped read of a whole input report into the input report buffer, waiting up to
  // `timeoutMs`. For derived channels with their own answer handling.
  ReadOutcome ReadInputReport(DWORD timeoutMs, DWORD* bytesRead, DWORD* error);
  ReadOutcome ReadInputReport(DWORD timeoutMs, const ReadStyle& style, DWORD* bytesRead,
                              DWORD* error);
  // Writes one whole output report; false with the error on failure or time-out.
  bool WriteOutputReport(const uint8_t* report, DWORD length, DWORD* written, DWORD* error);
  // How long ReadCustomData waits for one answer to the last request.
  DWORD AnswerTimeoutMs() const;

  char m_szDevicePath[MAX_PATH] = {};
  kvxusb::ScopedDeviceFile m_hDevice;
  kvxusb::ScopedDeviceFile m_hOverlappedDevice;
  // The plain handle's interface: preparsed data, caps, attributes, report buffers and items.
  HidInterfaceDescription m_interface;
  // The last output report sent, as sent: what a re-send repeats.
  std::vector<uint8_t> m_lastOutputReport;
  DWORD m_dwBytesRead = 0;
  DWORD m_dwReadResult = ERROR_SUCCESS;

 private:
  struct IoSlot;  // an OVERLAPPED, its event and its buffer

  IoSlot* ReadySlot(std::unique_ptr<IoSlot>& slot, size_t size);
  // Cancels the slot's operation and waits for it; false when it did not finish (the slot
  // is then kept aside and a new one is used next time).
  bool CancelAndWait(std::unique_ptr<IoSlot>& slot, const char* operation,
                     const ReadStyle& style);
  void ReleaseAbandonedSlots();
  void FreeChannel();
  void ClosePlainChannel();

  std::unique_ptr<IoSlot> m_readSlot;
  std::unique_ptr<IoSlot> m_writeSlot;
  std::vector<std::unique_ptr<IoSlot>> m_abandonedSlots;
};
