// The RM microphones' command channel: reads the device name and the serial number once, on
// the first open, over the report channel of the microphone's own HID path.
//
// A query is one 64-byte request (OlympusRMFrame.h) and one input report as answer. The answer
// is waited for 200 ms; a read that blocks longer is cancelled, and while the call has asked
// fewer than three times the last request is sent again and read once more. The count is kept
// per call, so one microphone's blocked reads never cut another call's retries short. The read
// buffer and its OVERLAPPED outlive a cancel that does not finish (the report channel keeps
// them until the system is done with them).
//
// Threads: used only inside Initialize, on the caller's thread, under the machine-wide command
// mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CommonLib/ScopedHandle2.h"
#include "device/HidInterface.h"
#include "families/othermakers/OlympusRMFrame.h"
#include "kvxusblb/HidManagerBase.h"

class OlympusRMCmdInterface : private HidInterface {
 public:
  static constexpr DWORD kAnswerWaitMs = 200;
  // How long a cancelled read is given to finish.
  static constexpr DWORD kCancelledReadWaitMs = 100;
  // Reads of one call before it gives up on a blocked answer.
  static constexpr int kMaxBlockedReads = 3;

  OlympusRMCmdInterface() = default;
  ~OlympusRMCmdInterface() override;

  // Opens `path`, reads the name and the serial (failures only logged) and closes again; 1
  // unless the path does not fit or the channel does not open.
  int Initialize(const char* path, uint16_t productId);

  // The stored texts; 22 (nothing copied but an empty text) when the buffer is too small.
  HidManagerError GetDeviceName(char* buffer, size_t size) const;
  HidManagerError GetSerialNumber(char* buffer, size_t size) const;

  const char* DeviceName() const { return m_name.data(); }
  const char* SerialText() const { return m_serial.data(); }

  // One query: 0, 18 when the request is not written, 17 when no matching answer is read.
  HidManagerError Transfer(uint8_t command, uint8_t subCommand);

 private:
  // One answer into `buffer` (the input report without its report id); 1 when read.
  int ReadCustomData(uint8_t* buffer, size_t length) override;
  // Reads the name and the serial on the open channel.
  void ReadIdentity();

  bool m_bOpen = false;
  ScopedHandle2 m_hCmdMutex;
  olympusrm::NameText m_name = {};
  olympusrm::SerialText m_serial = {};
  olympusrm::Frame m_request = {};
  olympusrm::Frame m_answer = {};
};
