// UsbHidDeviceList: the device objects of one device manager (at most 30), each with the
// instance number (devInstance) the list gave it.
//
// It carries out the device operations of the HID-manager interface on the devices a hidDevId
// selects and combines their results, owns the shared lock under which the devices deliver
// their events, and holds the device factory with the table of recorder command collections the
// factory collects during a search.
//
// Result combination of the operations on several devices: 0 when no device failed; when
// exactly one device matched, that device's own status; else 20 when some and 21 when all
// selected devices failed. "Get" operations answer from the first selected device that
// succeeds. An operation that needs a device and finds none answers NoDeviceSelectedStatus
// (30 or 16).
//
// Threads: the list itself is not locked; every call comes from a device-manager operation
// that holds the manager's lock. Devices are shared-owned: a device whose reader thread is
// still busy when it is removed stays alive until that thread lets it go.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kvxusblb/DeviceFactory.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/UsbHidDevice.h"

class UsbHidDeviceList : private DeviceFactoryHost {
 public:
  static constexpr uint32_t kMaxDevices = KVXUSB_MAX_DEVICES_PER_LIST;
  static constexpr uint32_t kMaxChildInterfaces = 29;
  // Posted to the notification window to register a newly added device's handle.
  static constexpr UINT kRegisterDeviceMessage = WM_USER + 100;
  // Type code of the pocket recorders.
  static constexpr uint32_t kRecorderType = 1;

  UsbHidDeviceList();
  explicit UsbHidDeviceList(DeviceFactory factory);
  virtual ~UsbHidDeviceList();
  UsbHidDeviceList(const UsbHidDeviceList&) = delete;
  UsbHidDeviceList& operator=(const UsbHidDeviceList&) = delete;

  // ---- List management ---------------------------------------------------------------------
  BOOL Init(HWND notificationWindow);
  HWND NotificationWindow() const { return m_hNotifyWnd; }
  // 0, 19 when the list is full, 11 on a failure (the device is then not listed).
  HidManagerError Add(std::shared_ptr<UsbHidDevice> device);
  HidManagerError Close(uint32_t hidDevId);
  HidManagerError RemoveDevice(HANDLE hDevice, uint32_t code);
  HidManagerError RegisterDevice(HANDLE hDevice);
  HidManagerError StartAllDeviceThreads(uint64_t dwCallback, uint64_t context);
  HidManagerError InitNewDevice(uint64_t dwCallback, uint32_t code, uint64_t context);
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback);
  HidManagerError Deactivate(uint32_t hidDevId);
  // With no device listed the callback is called directly, with `context` (the manager's
  // stored caller context: callbacks rely on it).
  HidManagerError SimulateButtonEvent(uint64_t dwCallback, uint64_t wParam, uint64_t context = 0);
  void ClearChildInterfaces();
  void AddChildInterfaceToDevices();
  bool IsDeviceListed(const char* path) const;
  // The factory's object for the interface at `path`, or null.
  std::shared_ptr<UsbHidDevice> CreateDevice(const char* path);
  DeviceFactory& Factory() { return m_factory; }

  // ---- Selection and counting ---------------------------------------------------------------
  static bool Matches(uint32_t hidDevId, UsbHidDevice& device);
  uint32_t Count(uint32_t hidDevId) const;
  uint32_t Size() const { return m_numHidDevices; }
  // The device at a position (null past the end).
  std::shared_ptr<UsbHidDevice> DeviceAt(uint32_t position) const;
  bool HasPendingBarcode() const { return m_bPendingBarcode; }
  uint32_t ChildInterfaceCount() const { return m_numChildInterfaces; }
  uint32_t NextInstanceId() const { return m_dwNextInstanceId; }

  // ---- "Get" operations: the first selected device that succeeds -----------------------------
  HidManagerError GetZMRNumber(uint32_t hidDevId, uint16_t* pNumber);
  HidManagerError GetTrkballQuality(uint32_t hidDevId, uint32_t* pQuality);
  HidManagerError GetFirmwareHistory(uint32_t hidDevId, uint8_t (*records)[8], uint32_t* pCount);
  HidManagerError GetSerialNumber(uint32_t hidDevId, char* buffer, uint32_t size);
  HidManagerError GetProductString(uint32_t hidDevId, char* buffer, uint32_t size);
  HidManagerError GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier);
  HidManagerError GetButtonEvent(uint32_t hidDevId, ConfigButtons button, ConfigEvents* pEvent);
  HidManagerError GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                         uint16_t* pMod, uint16_t* pUsage,
                                         uint32_t* pInternalEvent);
  HidManagerError GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode);
  HidManagerError GetTL2Mode(uint32_t hidDevId, uint32_t* pMode);
  HidManagerError GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                        uint16_t* pUsage, uint32_t* pInternalEvent,
                                        uint32_t* pFlag);
  HidManagerError GetButtonNewModesEvent(uint32_t hidDevId, uint32_t mode, ConfigButtons button,
                                         uint16_t* pMod, uint16_t* pUsage,
                                         uint32_t* pInternalEvent, uint32_t* pFlag);
  HidManagerError GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond);
  HidManagerError GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button, int32_t* pOn);
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration* pConfiguration);
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags);
  HidManagerError GetDeviceStatus(uint32_t hidDevId, _KVXUSB_DeviceStatus* pStatus);
  HidManagerError UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage, uint32_t imageSize);
  HidManagerError GetTrackballSensitivity(uint32_t hidDevId, TrackballSensitivity* pSensitivity);
  HidManagerError ReadCodepage(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird);

  // ---- "Set" operations on every selected device, every failure counted -----------------------
  HidManagerError SetZMRNumber(uint32_t hidDevId, uint16_t number);
  HidManagerError SetSerialNumber(uint32_t hidDevId, const char* serial);
  HidManagerError SetTest(uint32_t hidDevId, uint32_t value);
  HidManagerError SetProductString(uint32_t hidDevId, const char* text);
  HidManagerError SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier);
  HidManagerError AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button, ConfigEvents event);
  HidManagerError AssignButtonToKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                              uint16_t uMod, uint16_t uUsage,
                                              uint16_t internalEvent);
  HidManagerError AssignButtonToBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                             uint16_t uMod, uint16_t uUsage,
                                             uint16_t internalEvent, uint32_t flag);
  HidManagerError ResetToFactoryDefaults(uint32_t hidDevId);
  HidManagerError AssignButtonToNewModesEvent(uint32_t hidDevId, uint32_t mode,
                                              ConfigButtons button, uint16_t uMod,
                                              uint16_t uUsage, uint16_t internalEvent,
                                              uint32_t flag);
  HidManagerError SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button, int32_t on);
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration configuration);
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags);
  HidManagerError SetTrackballSensitivity(uint32_t hidDevId, TrackballSensitivity sensitivity);
  HidManagerError WriteCodepage(uint32_t hidDevId, uint16_t first, uint16_t second,
                                uint8_t third);
  HidManagerError TransferSettings(uint32_t hidDevId, uint32_t code, uint8_t* pBlock);
  HidManagerError SetCommandModeEx(uint32_t hidDevId, uint32_t mode, uint8_t* pBlock1,
                                   uint8_t* pBlock2);

  // ---- Operations on every selected device, without the "no device" check -------------------
  HidManagerError SetKeyboardMode(uint32_t hidDevId, uint32_t mode);
  HidManagerError SetTL2Mode(uint32_t hidDevId, uint32_t mode);
  // A 12 ("not supported") from a device is not counted by these five.
  HidManagerError SetCommandMode(uint32_t hidDevId, uint32_t command, uint32_t mode);
  HidManagerError SetLedMode(uint32_t hidDevId, uint32_t ledMode);
  HidManagerError DisplayState(uint32_t hidDevId, uint32_t state);
  HidManagerError SetDirectMode(uint32_t hidDevId, uint32_t on);
  HidManagerError SetLED(uint32_t hidDevId, uint32_t led, uint32_t offset, uint32_t state);

  // ---- Plain operations --------------------------------------------------------------------
  HidManagerError GetDirectMode(uint32_t* pOn);
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* pInfo);
  HidManagerError GetDeviceInfo(uint32_t position, _KVXUSB_DeviceInfo* pInfo);
  HidManagerError GetAllDeviceDescriptions(std::vector<_KVXUSB_DeviceDescription>& descriptions);
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices);
  HidManagerError SetGQTConfiguration(uint32_t flags);
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t on);
  void SetPlayStates(uint32_t hidDevId, uint32_t state);
  void ResetParam2(uint32_t hidDevId, uint64_t value);

  // ---- Button messages, also for models that are not connected -------------------------------
  HidManagerError AssignButtonToMessage(uint32_t hidDevId, uint32_t button, uint32_t message,
                                        uint32_t third);
  HidManagerError GetButtonMessage(uint32_t hidDevId, uint32_t button, uint32_t* pMessage,
                                   uint32_t* pAlternate);

 private:
  // DeviceFactoryHost
  bool MarkLastRecorderWithBarcode() override;
  void SetPendingBarcode(bool pending) override;
  bool AddChildInterfaceEntry(const ChildInterfaceEntry& entry) override;

  // Runs op on every device the selector matches; see the combination rules above.
  template <class Operation>
  HidManagerError ForFirstSuccess(uint32_t hidDevId, const char* name, Operation op);
  template <class Operation>
  HidManagerError ForAllSelected(uint32_t hidDevId, const char* name, bool needDevice,
                                 bool tolerateNotSupported, Operation op);
  template <class Operation>
  HidManagerError StartDevices(const char* name, Operation start);
  void RemoveAt(uint32_t position);
  int FindByHandle(HANDLE hDevice) const;
  int GetChildInterfaceIndexFromSerial(const std::string& serial, uint32_t devId,
                                       USHORT versionNumber) const;

  std::array<std::shared_ptr<UsbHidDevice>, kMaxDevices> m_pHidDevice;
  uint32_t m_numHidDevices = 0;
  HWND m_hNotifyWnd = nullptr;
  uint32_t m_dwDirectMode = 0;
  bool m_bPendingBarcode = false;
  std::shared_ptr<CriticalSection> m_csSharedDataAccess;
  std::array<ChildInterfaceEntry, kMaxChildInterfaces> m_childInterfaces;
  uint32_t m_numChildInterfaces = 0;
  uint32_t m_dwNextInstanceId = KVXUSB_FIRST_DEV_INSTANCE;
  DeviceFactory m_factory;
};
