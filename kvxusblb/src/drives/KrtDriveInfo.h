// KrtDriveInfo: finds the drive letter of a portable recorder.
//
// A recorder shows up twice: as a HID device (buttons, commands) and as a USB mass-storage drive
// holding the dictation files. The recorder's drive is the removable drive whose storage
// identification (SCSI vendor and product text) begins with the recorder's prefix and which sits
// on the same composite USB device as the recorder's device instance (same grandparent in the
// device tree: the composite device carries both the HID and the storage interface).
//
// Drive texts are narrow ASCII: results are drive roots ("X:\"), volumes are opened as "\\.\X:".
// Device instances are configuration-manager DEVINST numbers.
//
// Every system call goes through the HID system seam (kvxusblb/HidSystem.h). No state; every
// operation runs on the calling thread and may take as long as the system's volume and setup
// queries take.
#pragma once

#include <windows.h>

#include <cfgmgr32.h>

#include <cstddef>
#include <cstdint>

class KrtDriveInfo {
 public:
  // Drive prefixes of the maker's recorders and of the other maker's recorders.
  static constexpr const char* kPocketRecorderPrefix = "Corvane KRT";
  static constexpr const char* kSmartRecorderPrefix = "corvane orv";
  static constexpr const char* kOlympusPrefix = "OLYMPUS DVR";

  // Results of UpdateOlympusDriveInfo.
  enum OlympusDriveResult : int {
    kOlympusDriveFound = 0,
    kOlympusDriveNotFound = 1,   // also: the lookup failed
    kOlympusDrivesNotReady = 2,  // both drives of a two-drive model found, neither answers
  };

  // What GetDeviceInstanceHandleFromDrive answers when it cannot tell.
  static constexpr DEVINST kUnknownDeviceInstance = 1;

  KrtDriveInfo() = default;

  // The drive of the recorder `devInst` whose identification begins with `productPrefix`
  // (compared without regard to case). True: `driveText` holds its root. A buffer too small
  // for the root (`textSize` below 4) is never written and gives false.
  static bool UpdateDriveInfo(char* driveText, size_t textSize, uint32_t devInst,
                              const char* productPrefix);

  // The drive of an Olympus recorder: the first drive that matches, or for the two-drive models
  // the one that answers (both answering: the one with the higher disk number).
  static int UpdateOlympusDriveInfo(char* driveText, size_t textSize, uint32_t devInst,
                                    uint16_t productId);

  // True when the volume ("\\.\X:") exists and its identification begins with the prefix.
  static bool IsDrive(const char* volumePath, const char* productPrefix);

  // The disk device behind a drive letter; kUnknownDeviceInstance when it cannot be
  // determined, 0 when no present disk has the drive's disk number.
  static DEVINST GetDeviceInstanceHandleFromDrive(char driveLetter);

  // The present disk device with this disk number; 0 when none.
  static DEVINST GetDrivesDevInstByDiskNumber(uint32_t diskNumber);

  // True when both device instances lie on one composite USB device. An instance that is no
  // device (0, kUnknownDeviceInstance) or whose composite device cannot be read matches
  // nothing, not even another such instance.
  static bool IsSameCompositeDevice(DEVINST a, DEVINST b);

  // The Olympus models that show two drives.
  static bool IsTwoDriveOlympusModel(uint16_t productId);
};
