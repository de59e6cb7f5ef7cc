// The stored status of a wireless third-generation microphone and what a status report
// changes in it. A status report's bytes 2, 4, 6 and 7 are the new values of status fields 0,
// 1, 2 and 3; each field that changed gives one status message, in the order field 3, 0, 1, 2.
//
// The stored status also gates commands that change the device: it is busy while field 0 is
// 2 or 3 or field 1 is not 0.
//
// Runs on the reader thread (reports) and the caller's thread (the gate, the initial read);
// the owner serialises them.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

namespace kvxusb {

struct StatusChange {
  uint32_t status = 0;  // KVXUSB_STATUS_* of KVXUSB_MSG_STATUS
  uint32_t value = 0;   // dwParam2: the field's new value
  // Field 1 became non-zero: button messages 2 and 3 go before the status message.
  bool sendsButtonMessages = false;
  // Field 3 (the remote control's firmware) changed: its version is read again first.
  bool rereadsRemoteControlVersion = false;
};

class DeviceStatusDiff {
 public:
  static constexpr uint32_t kStoppedButtonMessages[2] = {2, 3};

  // Replaces the stored fields (the device's answer to the status query).
  void Store(const KVXUSB_DeviceStatus& status) { m_status = status; }
  const KVXUSB_DeviceStatus& Stored() const { return m_status; }

  // Applies one status report; the changes in the order they are sent. A report shorter than
  // 8 bytes changes nothing.
  std::vector<StatusChange> Apply(const uint8_t* report, size_t length);

  // Whether commands that change the device may run now.
  bool IsReady() const;

 private:
  KVXUSB_DeviceStatus m_status = {};
};

}  // namespace kvxusb
