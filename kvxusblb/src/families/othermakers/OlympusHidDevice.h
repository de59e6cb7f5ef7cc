// The other maker's devices (USB vendor 0x07B4): DS recorders, foot switches and RM
// microphones, presented to the application like the maker's own devices: the maker's vendor
// id 0x0911 and a fixed model number in the device id, a generic type name, button messages
// from a registry-saved table and, for the recorders, the drive letter.
//
// A button report has report id 0; the DS recorders carry buttons 1..8 in byte 1 and 11..18 in
// byte 2 (the foot switches their own bytes, see OlympusFswHidDevice). The mapper is the Classic
// style on model 565 and the foot switches, the US style on the other recorders.
//
// The recorder's drive is looked for on the first open (not announced) and again on every new
// connection, where it is announced with 40 and DRIVE_READY. Operations the devices do not have
// answer 0 without action (not 12), as the application expects of these devices.
//
// Threads: reports are handled on the reader thread; the operations run on the caller's
// thread under the device manager's lock; the registration (and its drive search) runs on the
// notification thread.
#pragma once

#include <cstdint>

#include "device/DeviceTypes.h"
#include "device/FamilyDescriptor.h"
#include "families/othermakers/OlympusButtonMapper.h"
#include "kvxusblb/UsbHidDevice.h"

class OlympusHidDevice : public UsbHidDevice {
  static constexpr ButtonDefault kButtons[] = {{1, 2},  {2, 4},   {3, 12},  {4, 14},
                                               {5, 6},  {12, 10}, {13, 12}};

 public:
  static constexpr FamilyDescriptor kFamily = DescribeFamily(
      "OlympusHidDevice", "3rd Party Device", kDeviceTypeRecorder, 1, 15, kButtons);

  // What the device claims to be, whatever its USB ids.
  static constexpr uint16_t kPresentedVendorId = 0x0911;
  static constexpr uint16_t kRecorderModelNumber = 20562;
  static constexpr uint16_t kRecorderInfoProductId = 9500;
  // The product whose recorder uses the Classic-style mapper.
  static constexpr uint16_t kClassicMapperProductId = 565;
  // The product that has no drive.
  static constexpr uint16_t kDrivelessProductId = 536;
  static constexpr int kDriveSearchTries = 5;
  static constexpr DWORD kDriveSearchPauseMs = 100;
  // Results of the drive search (those of KrtDriveInfo::UpdateOlympusDriveInfo).
  static constexpr int kDriveFound = 0;
  static constexpr int kDrivesNotReady = 2;

  OlympusHidDevice();
  ~OlympusHidDevice() override;

  BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped) override;  // 1
  BOOL CloseHidDevice() override;                                            // 3
  uint32_t GetDeviceId() override;                                           // 6
  const char* GetDeviceTypeName() override;                                  // 10
  HidManagerError SetLedMode(uint32_t ledMode) override;                     // 11
  HidManagerError DisplayState(uint32_t state) override;                     // 12
  HidManagerError SetCommandMode(uint32_t command, uint32_t mode) override;  // 13
  HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                        uint32_t third) override;           // 14
  HidManagerError GetDeviceInfo(_KVXUSB_DeviceInfo* pInfo) override;         // 16
  BOOL SaveDeviceData(HKEY key) override;                                    // 21
  BOOL LoadDeviceData(HKEY key) override;                                    // 22
  HidManagerError SetDirectMode(uint32_t on) override;                       // 24
  HidManagerError GetDirectMode(uint32_t* pOn) override;                     // 25
  BOOL AddDeviceInfo(uint32_t kind) override;                                // 27
  HidManagerError GetZMRNumber(uint16_t* pNumber) override;                  // 28
  HidManagerError SetZMRNumber(uint16_t number) override;                    // 29
  HidManagerError GetSerialNumber(char* buffer, uint32_t size) override;     // 32
  HidManagerError SetSerialNumber(const char* serial) override;              // 33
  HidManagerError GetProductString(char* buffer, uint32_t size) override;    // 35
  HidManagerError SetProductString(const char* text) override;               // 36
  HidManagerError GetFeatureIdentifier(uint16_t* pIdentifier) override;      // 37
  HidManagerError SetFeatureIdentifier(uint16_t identifier) override;        // 38
  HidManagerError SetLED(uint32_t led, uint32_t offset, uint32_t state) override;  // 39
  HidManagerError AssignButtonToEvent(ConfigButtons button, ConfigEvents event) override;  // 40
  HidManagerError GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent) override;     // 41
  HidManagerError SetBarcodeTriggerButton(ConfigButtons button, int32_t on) override;    // 58
  HidManagerError GetBarcodeTriggerButton(ConfigButtons button, int32_t* pOn) override;  // 59
  HidManagerError GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig) override;  // 60
  HidManagerError GetDeviceConfiguration(uint32_t* pFlags) override;         // 61
  HidManagerError SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config) override;  // 62
  HidManagerError SetDeviceConfiguration(uint32_t flags) override;           // 63
  HidManagerError WriteCodepage(uint16_t first, uint16_t second, uint8_t third) override;  // 68
  HidManagerError ReadCodepage(uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird) override;                    // 69
  HidManagerError SetCommandModeEx(uint32_t mode, uint8_t* pBlock1,
                                   uint8_t* pBlock2) override;               // 72
  BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage) override;  // 75
  void SetNewConnection(BOOL later) override;                                // 78
  BOOL HandleDeviceReport() override;                                        // 81
  void LogHidEvent() override;                                               // 82
  // Sets the class's values and looks for the drive without announcing it; 1 on success.
  virtual BOOL Initialize();                                                 // 85
  // One button report (report id 0, at least bytes 1..3).
  virtual BOOL HandleButtonEvents();                                         // 86
  // The Classic-style mapper.
  virtual BOOL MapButtonAndSendMessageInt(uint32_t button, BOOL pressed, uint32_t* pMessage);  // 87

  bool UsesClassicMapper() const { return m_bClassicMapper; }
  const char* DriveText() const { return m_szDeviceData; }

 protected:
  // What a class presents itself as.
  struct Presentation {
    uint16_t modelNumber;
    uint16_t infoProductId;
    bool classicMapper;
  };
  OlympusHidDevice(const FamilyDescriptor& family, const Presentation& presentation);

  // The drive search: 0 found (announced when asked), 1 not found, 2 both drives of a two-drive
  // model found but neither ready. Error boxes of this thread are off while it looks.
  int UpdateDriveInfo(bool announce);
  // Sends one button message, remembering nothing.
  void SendButton(uint32_t message);
  // The held buttons of this report and the one before, and its new presses.
  OlympusButtonMapper::Held m_heldNow = {};
  OlympusButtonMapper::Held m_heldBefore = {};
  uint32_t m_dwNewPresses = 0;
  OlympusButtonMapper m_mapper;
  // Maps the releases, then the new presses, of this report; it becomes the previous one.
  void MapChanges();
  OlympusButtonMapper::Table Table() const;

  const FamilyDescriptor& m_family;
  uint16_t m_wModelNumber;
  uint16_t m_wInfoProductId;
  bool m_bClassicMapper;
  bool m_bDirectMode = false;
  bool m_bNeedsInitialize = true;
  BOOL m_bNewConnection = FALSE;
  char m_szSerialNumber[9] = {};
  uint32_t m_registrationAttempts = 1;
};
