// The pocket recorders with a command collection (products 5000 and 9500): button and barcode
// reports and the 64-byte command protocol (Krt3CommandInterface) on one HID path, and the
// recorder's disk found as a drive letter on the same composite device.
//
// The recorder is identified on the first open after arrival or a close (model number, serial,
// firmware text); its model chooses the button mapper (US style for 9500, 9600 and 9370). The
// device copy of the serial number holds 8 digits: a longer one is cut there (and logged),
// while the command interface keeps it whole for everything it writes.
//
// The clock sequence (mode 214 and six values) is shared by every recorder of this generation in
// the process and advances once per HID-manager call (RecorderClockSequence), so a call with
// selector 0 gives every recorder the same whole clock command.
//
// Drive search: on arrival the drive is looked for without announcing it; RegisterHidDevice
// (on the notification thread) looks again with up to 5 tries 100 ms apart and announces a
// found drive with KVXUSB_MSG_DRIVE_READY; while none is found it asks the notification window
// to register it again, at most 100 times.
//
// Threads: reports are handled on the reader thread; operations run on the caller's thread
// under the device manager's lock, the drive registration on the notification thread; every
// command runs under the machine-wide command mutex, which is never held while a message is
// sent.
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "device/SequenceButtonMapper.h"
#include "families/recorders/Krt3CommandInterface.h"
#include "families/recorders/RecorderClockSequence.h"
#include "kvxusblb/UsbHidDevice.h"

class Krt3HidDevice : public UsbHidDevice, protected SequenceButtonMapper::Device {
  static constexpr ButtonDefault kButtons[] = {
      {1, 2},  {2, 4},   {3, 6},   {4, 14},  {5, 12},  {6, 10},  {7, 52},  {8, 54},
      {9, 0},  {10, 0},  {11, 56}, {12, 38}, {13, 34}, {14, 36}, {15, 40}, {16, 0}};

 public:
  static constexpr FamilyDescriptor kFamily =
      DescribeFamily("Krt3HidDevice", "KRT9500", kDeviceTypeRecorder, 1, 16, kButtons);

  // Tries of one drive search and the wait between them; registrations while none is found.
  static constexpr int kDriveSearchTries = 5;
  static constexpr DWORD kDriveSearchPauseMs = 100;
  static constexpr uint32_t kMaxDriveRegistrations = 100;
  static constexpr const char* kDrivePrefix = "Corvane KRT";
  // The characters of the device copy of the serial number.
  static constexpr size_t kDeviceSerialChars = 8;

  Krt3HidDevice();
  ~Krt3HidDevice() override;

  BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) override;  // 1
  BOOL CloseHidDevice() override;                                                      // 3
  uint32_t GetDeviceId() override;                                                     // 6
  const char* GetDeviceTypeName() override;                                            // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                               // 11
  HidManagerError DisplayState(uint32_t state) override;                               // 12
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;            // 13
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;                     // 14
  BOOL SaveDeviceData(HKEY key) override;                                              // 21
  BOOL LoadDeviceData(HKEY key) override;                                              // 22
  HidManagerError SetDirectMode(uint32_t on) override;                                 // 24
  HidManagerError GetDirectMode(uint32_t* pOn) override;                               // 25
  BOOL AddDeviceInfo(uint32_t kind) override;                                          // 27
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;                            // 28
  HidManagerError SetZMRNumber(uint16_t number) override;                              // 29
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;               // 32
  HidManagerError SetSerialNumber(const char* serial) override;                        // 33
  HidManagerError SetTest(uint32_t value) override;                                    // 34
  HidManagerError GetProductString(char* buffer, uint32_t size) override;              // 35
  HidManagerError SetProductString(const char* text) override;                         // 36
  HidManagerError GetFeatureIdentifier(uint16_t* pIdentifier) override;                // 37
  HidManagerError SetFeatureIdentifier(uint16_t identifier) override;                  // 38
  HidManagerError SetLED(uint32_t led, uint32_t offset, uint32_t state) override;      // 39
  HidManagerError AssignButtonToEvent(ConfigButtons button, ConfigEvents event) override;  // 40
  HidManagerError GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent) override;     // 41
  HidManagerError SetBarcodeTriggerButton(ConfigButtons button, int32_t on) override;      // 58
  HidManagerError GetBarcodeTriggerButton(ConfigButtons button, int32_t* pOn) override;    // 59
  HidManagerError GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig) override;  // 60
  HidManagerError GetDeviceConfiguration(uint32_t* pFlags) override;                      // 61
  HidManagerError SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) override;    // 62
  HidManagerError SetDeviceConfiguration(uint32_t flags) override;                        // 63
  HidManagerError WriteCodepage(uint16_t first, uint16_t second, uint8_t third) override;  // 68
  HidManagerError ReadCodepage(uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird) override;                             // 69
  HidManagerError TransferSettings(uint32_t code, uint8_t* pBlock) override;           // 71
  HidManagerError SetCommandModeEx(uint32_t mode, uint8_t* pBlock1,
                                   uint8_t* pBlock2) override;                        // 72
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  BOOL RegisterHidDevice(HWND window, uint32_t deviceCount) override;                  // 76
  BOOL UnRegisterHidDevice() override;                                                 // 77
  void SetNewConnection(BOOL later) override;                                          // 78
  BOOL HandleDeviceReport() override;                                                  // 81
  // Identifies the recorder and looks for its drive (not announced); 1 on success.
  virtual BOOL Initialize();                                                           // 85

  bool UsesUsMapper() const { return !m_classicMapper; }
  uint32_t GetSequenceEnabled() const { return m_sequence.SequenceEnabled(); }
  const char* GetDriveText() const { return m_szDeviceData; }
  // The clock value expected next (1..6), 0 while no clock sequence is in progress.
  static int32_t ClockSequenceNext() { return s_clockSequence.NextPosition(); }

 protected:
  // SequenceButtonMapper::Device
  uint32_t ButtonTableMessage(uint32_t usage) override;
  void SendButtonMessage(uint32_t message) override;
  void SendRecordSequence() override;
  void SendReleaseSequence() override;
  void RememberPlayState(uint32_t message) override;

  // The generation's settings codes and their gates; 12 or 22 for a refused code.
  virtual HidManagerError CheckSettingsCode(uint32_t code);
  virtual bool IsFourthGeneration() const { return false; }
  // The file command of a mode outside 1100..1108 (none here: 22).
  virtual HidManagerError ExtraFileMode(uint32_t mode);
  // Looks for the drive (up to kDriveSearchTries); announces a found one when `announce`.
  bool SearchDrive(bool announce);
  // The settings block 0x81, read into `block`.
  HidManagerError ReadSettingsBlock(uint8_t* block);
  // Abandons a clock sequence in progress.
  static void ResetClockSequence() { s_clockSequence.Reset(); }

  Krt3CommandInterface m_cmdInterface;
  SequenceButtonMapper m_sequence;
  SequenceButtonMapper::Profile m_profile;
  uint16_t m_wZMRNumber = 0;
  char m_szSerialNumber[kDeviceSerialChars + 1] = {};
  uint8_t m_firmwareNumber = 0;
  bool m_classicMapper = true;
  bool m_needsInitialize = true;
  bool m_newConnection = false;
  uint32_t m_driveRegistrations = 1;

 private:
  void CopySerialFromInterface();
  HidManagerError ClockStep(const RecorderClockSequence::Step& step, uint32_t value);
  HidManagerError DeleteFile(const krt3::FileCommand& command, uint8_t* block1, uint8_t* block2);
  void HandleButtons(uint32_t held);
  void HandleBarcode(const std::string& text);
  void PrepareMapper(uint32_t held, uint32_t newPresses);

  uint32_t m_previousButtons = 0;

  static RecorderClockSequence s_clockSequence;
};
