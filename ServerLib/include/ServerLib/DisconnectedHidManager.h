// The inner manager of the mode-switching HID manager while the session's remote side is gone:
// every operation answers 44 (disconnected), except the three that a client's shutdown and its
// device polling make on any manager. They succeed, so that turning the lights off and counting
// the devices (none) do not report a failure.
#pragma once

#include <cstdint>

#include "ServerLib/ErrorHidManagerBase.h"

class DisconnectedHidManager : public ErrorHidManagerBase<ERR_DISCONNECTED> {
 public:
  HidManagerError SetLED(uint32_t hidDevId, uint32_t ledMask, uint32_t ledState,
                         uint32_t command) override;
  uint32_t GetNumHidDevices(uint32_t hidDevId) override;
  HidManagerError DisplayState(uint32_t hidDevId, uint32_t state) override;
};
