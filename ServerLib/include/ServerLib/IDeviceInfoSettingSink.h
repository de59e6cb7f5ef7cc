// Where the remote device-operation extension records the device-information-on-connect setting
// after a combined microphone initialisation, so that the mode-switching HID-manager wrapper can
// replay it on its next inner manager. The wrapper is the one implementation; the interface keeps
// the extension free of the wrapper's own dependencies.
#pragma once

class IDeviceInfoSettingSink {
 public:
  virtual void SetState_EnableDeviceConnectedWithDeviceInfo(bool enable) = 0;

 protected:
  ~IDeviceInfoSettingSink() = default;
};
