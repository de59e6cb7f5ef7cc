// CorvaneDiskDevice: the maker's smart recorder, which shows up on USB only as a mass-storage
// disk without a HID interface.
//
// The device manager's disk search creates one for each matching USB disk. It takes part in the
// device list like any other device (type 7, model 1100 or 2100, type name "Orvello" or
// "Orvello2"); its real job is to find the recorder's drive letter and announce it with
// KVXUSB_MSG_DRIVE_READY once the drive can be used.
//
// Life: OpenHidDevice looks for the drive without announcing it. When the drive is usable at
// once, the open succeeds and a registration on a new connection announces it. When it is not,
// the open fails (the manager drops the object) and a drive thread (RecorderDriveSearch) goes on
// looking; once the drive answers, it asks the notification window to search again, and the
// recorder is found anew with its drive ready. One such recorder is served per process at a
// time, and none is opened while a drive thread is pending.
//
// Threads: the operations run under the device manager's lock (its callers and the notification
// thread); the drive thread uses only the pending search. The drive thread of a manager ends
// when the manager goes (MakeCreator).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "kvxusblb/UsbHidDevice.h"

class RecorderDriveSearch;

class CorvaneDiskDevice : public UsbHidDevice {
 public:
  static constexpr uint32_t kDeviceType = 7;
  static constexpr uint16_t kVendorId = 0x0911;
  static constexpr uint16_t kModelNumber = 1100;
  static constexpr uint16_t kModelNumberRevision2 = 2100;
  static constexpr uint16_t kReportedProductId = 1100;
  static constexpr const char* kTypeName = "Orvello";
  static constexpr const char* kTypeNameRevision2 = "Orvello2";
  static constexpr const char* kDrivePrefix = "corvane orv";
  // A file no recorder holds: looking for it tells whether the drive answers.
  static constexpr const char* kProbeFileName = "etwasdasersichernichtfindet";

  // Drive look-ups at open and at registration, and the pause after each that finds nothing.
  static constexpr int kDriveLookupTries = 5;
  static constexpr DWORD kDriveLookupPauseMs = 100;
  // How long the open and the registration wait for a found drive to answer.
  static constexpr DWORD kAccessibleTimeoutMs = 1000;
  static constexpr DWORD kProbePauseMs = 100;
  // Registrations tried (through the notification window) until the drive is there.
  static constexpr uint32_t kMaxRegistrationAttempts = 100;

  // The drive thread's pacing; a test may shorten it.
  struct DriveThreadTiming {
    int lookupTries = 200;  // look-ups of a drive not yet seen
    DWORD lookupPauseMs = 100;
    DWORD probeTimeoutMs = 100;       // one accessibility probe
    DWORD probePauseMs = 1000;        // between probes of a drive that does not answer
    DWORD accessibleWaitMs = 120000;  // then the recorder counts as gone
  };
  static void SetDriveThreadTiming(const DriveThreadTiming& timing);
  static DriveThreadTiming GetDriveThreadTiming();

  // The disk device creator of a device manager (CHidManager::Options::createDiskDevice). The
  // drive threads started for a manager's notification window end, and are waited for, when the
  // last copy of the creator goes, that is when the manager is destroyed.
  using Creator =
      std::function<std::shared_ptr<UsbHidDevice>(HWND notificationWindow, uint32_t revision)>;
  static Creator MakeCreator();

  CorvaneDiskDevice(HWND hwndNotify, int revision);
  ~CorvaneDiskDevice() override;

  // ---- UsbHidDevice ----------------------------------------------------------------------------
  // The result of Initialize: 0 while the drive is not usable yet; 0 when refused or failed.
  BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) override;
  BOOL CloseHidDevice() override;
  // Only replaces the stored callback when one is given; there is no reader thread.
  BOOL Activate(uint64_t dwCallback) override;
  uint32_t GetDeviceId() override;
  const char* GetDeviceTypeName() override;
  HidManagerError GetDeviceInfo(_KVXUSB_DeviceInfo* pInfo) override;
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;
  // The serial number, always empty.
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;
  // The drive text. ERR_INVALID_PARAMETER (buffer emptied) when it does not fit.
  HidManagerError GetProductString(char* buffer, uint32_t size) override;
  BOOL RegisterHidDevice(HWND window, uint32_t deviceCount) override;
  BOOL UnRegisterHidDevice() override;
  void SetNewConnection(BOOL later) override;
  BOOL SaveDeviceData(HKEY key) override;
  BOOL LoadDeviceData(HKEY key) override;

  // ---- Own operations --------------------------------------------------------------------------
  // Clears serial and drive, sets the model from the revision and looks for the drive without
  // announcing it; its result.
  virtual BOOL Initialize();  // first slot after the base's

  // Looks for the drive (kDriveLookupTries) and waits for it to answer. Ready: announces it
  // when `announce`, true. Otherwise a drive thread goes on (unless one is pending), false.
  bool UpdateDriveInfo(bool announce);

  // True as soon as the drive answers a file look-up (the probe file is reported missing)
  // within timeoutMs; the time-out is tested before each look-up. Ends early (false) when
  // `stopEvent` (may be null) is set.
  static bool IsDriveAccessible(const char* driveRoot, DWORD timeoutMs, HANDLE stopEvent = nullptr);

  // The drive thread's body: finds the drive of the pending search and waits for it to answer.
  // True when it does (the search asks for a new device search).
  static bool CheckDeviceThread(RecorderDriveSearch& search, HANDLE stopEvent);

  // Objects alive in the process.
  static int AliveCount();

  const char* GetDriveText() const { return m_szDriveText; }
  uint16_t GetModelNumber() const { return m_wModelNumber; }

 private:
  HWND m_hwndNotify;
  int m_revision;
  uint16_t m_wModelNumber = kModelNumber;
  char m_szDriveText[kPathChars] = {};
  char m_szSerialNumber[9] = {};
  BOOL m_bNewConnection = FALSE;
  uint32_t m_registrationAttempts = 1;

  static std::atomic<int> s_alive;
};
