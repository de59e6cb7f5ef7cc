// The other maker's DS recorders: buttons like OlympusHidDevice, and a drive announced on
// every new connection.
//
// The registration (on the notification thread) looks for the drive and, once found, sends 40
// and DRIVE_READY with the drive root; while it is not found it asks the notification window to
// register the device again, up to 100 times. A two-drive model whose drives are both not
// ready yet ends the retries. A recorder whose drive is never found sends no 40 (its own
// arrival message is the drive's), yet its removal sends 41.
#pragma once

#include "families/othermakers/OlympusHidDevice.h"

class OlympusDSHidDevice : public OlympusHidDevice {
  static constexpr USHORT kModels[] = {523, 524, 552, 556, 565, 592, 675, 677};

 public:
  static constexpr FamilyDescriptor kFamily =
      OlympusHidDevice::kFamily.Variant("OlympusDSHidDevice", "3rd Party Device", kModels);
  static constexpr uint32_t kMaxRegistrationAttempts = 100;
  static constexpr uint32_t kRetryPauseReportedMs = 500;

  OlympusDSHidDevice();

  BOOL RegisterHidDevice(HWND window, uint32_t deviceCount) override;  // 76

 private:
  // The result of the last drive search of a registration (-1: none ran).
  int m_lastDriveSearch = -1;
};
