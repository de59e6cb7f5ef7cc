// CHidManager: the local implementation of the HID-manager interface, the object a user creates
// to reach the dictation devices attached to this machine.
//
// It owns two device lists (the main list and the list of other makers' devices), the
// device-notification thread with its hidden window and, while opened, the device-support
// policy. One lock serialises every call; the devices present at Open are found and started,
// arrivals and removals reported by the notification thread are followed, and each device
// operation is forwarded to the list that holds the devices.
//
// Device events. Devices never call the user's callback directly: they call a delivery gate of
// the manager, which passes each event on with the stored callback and context. Close (and the
// destructor) shut the gate and wait for the events already inside the callback, so no callback
// runs after Close returns and the caller may free the callback's context at once. An event a
// device raises after that (a reader that was stuck while its device was closed) is dropped.
// Close waits without its lock held, so a callback that calls back into the manager is not
// locked out; a callback that calls Close itself is not waited for.
//
// Lock order: the manager's lock, then a device list's shared delivery lock (held while a device
// calls the callback), then a device's own lock. A callback running on a device thread must not
// take the manager's lock while it is called (it already holds the list's lock).
//
// The focus-following manager derives from this class and overrides Open, Activate, Deactivate
// and the destructor.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/ScopedHandle2.h"
#include "kvxusblb/DeviceFactory.h"
#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/UsbHidDevice.h"

// The manager's parts are the library's own; users see only the manager.
class CDeviceNotificationHandler;
class DeviceSupportManager;
class HidManagerDeliveryGate;
class UsbHidDeviceList;

class CHidManager : public CHidManagerBase {
 public:
  // Builds the object for a recorder that shows up as a USB mass-storage disk, or null when this
  // build has no such class. Arguments: the main list's notification window and the revision
  // number the disk reports (10 * first digit + second digit of its revision text).
  using DiskDeviceCreator =
      std::function<std::shared_ptr<UsbHidDevice>(HWND notificationWindow, uint32_t revision)>;

  // The factory with every device family of the build plugged in.
  static DeviceFactory DefaultFactory();
  // The creator of the recorders seen as disks (RecorderDiskDevices.cpp). The drive threads its
  // devices start end, and are waited for, when the manager holding it is destroyed.
  static DiskDeviceCreator DefaultDiskDeviceCreator();

  static constexpr DWORD kDefaultInstallWaitMs = 30000;

  struct Options {
    // The factory of the main list (the one that turns HID interfaces into device objects).
    DeviceFactory factory = DefaultFactory();
    // Empty: disk recorders are recognised and logged but not listed.
    DiskDeviceCreator createDiskDevice = DefaultDiskDeviceCreator();
    // The longest time a search waits for one newly attached device to finish installing.
    DWORD installWaitMs = kDefaultInstallWaitMs;
    // How often the search asks whether the installation has finished.
    DWORD installPollMs = 1000;
  };

  // The most HID interfaces one search looks at.
  static constexpr DWORD kMaxEnumeratedHidDevices = 1000;
  // Per-user device settings (button assignments, bottom-button behaviour).
  static constexpr const char* kSettingsKey = "Control Panel\\Corvane Zevavu";

  CHidManager();
  explicit CHidManager(Options options);
  ~CHidManager() override;
  CHidManager(const CHidManager&) = delete;
  CHidManager& operator=(const CHidManager&) = delete;

  // ---- CHidManagerBase --------------------------------------------------------------------------
  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                       int32_t bOlympusSupport, uint64_t context, OrvelloSupport orvelloSupport,
                       QuenmarkSupport quenmarkSupport, Dolvane4Support dolvane4Support) override;
  HidManagerError Close(uint32_t hidDevId) override;
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) override;
  HidManagerError Deactivate(uint32_t hidDevId) override;
  HidManagerError GetZMRNumber(uint32_t hidDevId, uint16_t* pZMRNumber) override;
  HidManagerError SetZMRNumber(uint32_t hidDevId, uint16_t zmrNumber) override;
  HidManagerError GetSerialNumber(uint32_t hidDevId, char* pszSerialNumber,
                                  uint32_t bufferSize) override;
  HidManagerError SetSerialNumber(uint32_t hidDevId, const char* pszSerialNumber) override;
  HidManagerError SetLED(uint32_t hidDevId, uint32_t ledIndex, uint32_t offset,
                         uint32_t ledState) override;
  HidManagerError AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button,
                                      ConfigEvents event) override;
  HidManagerError GetButtonEvent(uint32_t hidDevId, ConfigButtons button,
                                 ConfigEvents* pEvent) override;
  HidManagerError AssignButtonToKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                              uint16_t uMod, uint16_t uUsage,
                                              uint16_t internalEvent) override;
  HidManagerError GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                         uint16_t* pUsage, uint32_t* pInternalEvent) override;
  HidManagerError AssignButtonToBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                             uint16_t uMod, uint16_t uUsage,
                                             uint16_t internalEvent, uint32_t flag) override;
  HidManagerError GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                        uint16_t* pUsage, uint32_t* pInternalEvent,
                                        uint32_t* pFlag) override;
  HidManagerError SetEventMode(uint32_t hidDevId, EventMode mode) override;
  HidManagerError GetEventMode(uint32_t hidDevId, EventMode* pMode) override;
  HidManagerError ResetToFactoryDefaults(uint32_t hidDevId) override;
  HidManagerError AssignButtonToWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                               uint16_t uMod, uint16_t uUsage,
                                               uint16_t internalEvent, uint32_t flag) override;
  HidManagerError GetButtonWindowsSREvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                          uint16_t* pUsage, uint32_t* pInternalEvent,
                                          uint32_t* pFlag) override;
  HidManagerError AssignButtonToDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                                  uint16_t uMod, uint16_t uUsage,
                                                  uint16_t internalEvent,
                                                  uint32_t flag) override;
  HidManagerError GetButtonDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                             uint16_t* pMod, uint16_t* pUsage,
                                             uint32_t* pInternalEvent, uint32_t* pFlag) override;
  HidManagerError AssignButtonToDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button,
                                                      uint16_t uMod, uint16_t uUsage,
                                                      uint16_t internalEvent,
                                                      uint32_t flag) override;
  HidManagerError GetButtonDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button,
                                                 uint16_t* pMod, uint16_t* pUsage,
                                                 uint32_t* pInternalEvent,
                                                 uint32_t* pFlag) override;
  HidManagerError SetGQTConfiguration(uint32_t flags) override;
  HidManagerError GetGQTConfiguration(uint32_t* pFlags) override;
  HidManagerError SetTL2Mode(uint32_t hidDevId, uint32_t mode) override;
  HidManagerError GetTL2Mode(uint32_t hidDevId, uint32_t* pMode) override;
  HidManagerError SetKeyboardMode(uint32_t hidDevId, uint32_t mode) override;
  HidManagerError GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode) override;
  HidManagerError GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst,
                                      uint16_t* pSecond) override;
  HidManagerError SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                          int32_t on) override;
  HidManagerError GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                          int32_t* pOn) override;
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration configuration) override;
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags) override;
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration* pConfiguration) override;
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags) override;
  HidManagerError GetDeviceStatus(uint32_t hidDevId, _KVXUSB_DeviceStatus* pStatus) override;
  HidManagerError UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage,
                                  uint32_t imageSize) override;
  HidManagerError SetTrackballSensitivity(uint32_t hidDevId,
                                          TrackballSensitivity sensitivity) override;
  HidManagerError GetTrackballSensitivity(uint32_t hidDevId,
                                          TrackballSensitivity* pSensitivity) override;
  HidManagerError WriteCodepage(uint32_t hidDevId, uint16_t first, uint16_t second,
                                uint8_t third) override;
  HidManagerError ReadCodepage(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird) override;
  uint32_t GetNumHidDevices(uint32_t hidDevId) override;
  HidManagerError DisplayState(uint32_t hidDevId, uint32_t state) override;
  HidManagerError SetCommandMode(uint32_t hidDevId, uint32_t mode) override;
  HidManagerError GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* pInfo) override;
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* pInfo) override;
  HidManagerError SetDirectMode(uint32_t hidDevId, uint32_t on) override;
  HidManagerError GetDirectMode(uint32_t* pOn) override;
  HidManagerError SetLedMode(uint32_t hidDevId, uint32_t ledCode) override;
  HidManagerError GetProductString(uint32_t hidDevId, char* pszProductString,
                                   uint32_t bufferSize) override;
  HidManagerError SetProductString(uint32_t hidDevId, const char* pszProductString) override;
  HidManagerError GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier) override;
  HidManagerError SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier) override;
  HidManagerError TransferSettings(uint32_t hidDevId, uint32_t transferCode,
                                   uint8_t* pBlock) override;
  HidManagerError SetCommandModeEx(uint32_t hidDevId, uint32_t mode, uint8_t* pBlock1,
                                   uint8_t* pBlock2) override;
  HidManagerError RemoveDevice(void* hDevice, uint32_t source) override;
  HidManagerError AddDevice(void* hDevice, uint32_t source) override;
  HidManagerError RegisterDevice(void* hDevice) override;
  HidManagerError AssignButtonToMessage(uint32_t hidDevId, uint32_t button, uint32_t message,
                                        uint32_t third) override;
  HidManagerError GetButtonMessage(uint32_t hidDevId, uint32_t button, uint32_t* pMessage,
                                   uint32_t* pAlternateMessage) override;
  HidManagerError SimulateButtonEvent(uint64_t wParam, uint64_t lParam) override;
  HidManagerError GetRegCommandMode(uint32_t devId, uint32_t* pMode) override;
  HidManagerError SetRegCommandMode(uint32_t devId, uint32_t mode) override;
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t enable) override;
  HidManagerError GetDeviceConnectedWithDeviceInfoEnabled(int32_t* pEnabled) override;
  HidManagerError GetAllDeviceDescriptions(
      std::vector<_KVXUSB_DeviceDescription>& descriptions) override;
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices) override;

  // ---- Further operations (slots 72-76) ------------------------------------------------------
  // later: the devices found are later arrivals (not present at Open).
  virtual HidManagerError FindKnownHidDevices(int32_t later);
  virtual HidManagerError FindKnownDiskDevices(int32_t later);
  // Closes every device of both lists and clears the opened flag; the caller holds the lock.
  virtual HidManagerError CloseAllDevices();
  // mode 3: the system's speech recognition; 4 and 5: the two dictation programs.
  virtual HidManagerError AssignButtonToNewModesEvent(uint32_t hidDevId, uint32_t mode,
                                                      ConfigButtons button, uint16_t uMod,
                                                      uint16_t uUsage, uint16_t internalEvent,
                                                      uint32_t flag);
  virtual HidManagerError GetButtonNewModesEvent(uint32_t hidDevId, uint32_t mode,
                                                 ConfigButtons button, uint16_t* pMod,
                                                 uint16_t* pUsage, uint32_t* pInternalEvent,
                                                 uint32_t* pFlag);

  // Forwarded like the "get" operations; no caller in the system uses them.
  HidManagerError GetTrkballQuality(uint32_t hidDevId, uint32_t* pQuality);
  HidManagerError GetFirmwareHistory(uint32_t hidDevId, uint8_t (*records)[8], uint32_t* pCount);
  HidManagerError SetTest(uint32_t hidDevId, uint32_t value);

  // The registry subkey of a device type (also the default type name of devices whose class
  // does not give its own).
  static const char* DeviceTypeNameOf(uint32_t devId);

  // ---- State, for tests and the simulated-bus control ------------------------------------------
  bool IsOpened() const { return m_bOpened.load(); }
  bool IsActive() const { return m_bActive.load(); }
  uint32_t ActivationSelector() const { return m_dwActivationSelector.load(); }
  HWND NotificationWindow() const;
  uint32_t OtherMakersDeviceCount(uint32_t hidDevId);

 protected:
  // The manager's lock, for derived managers that need a sequence of calls to be atomic.
  CRITICAL_SECTION* Lock() { return m_csLock.Get(); }

 private:
  // Holds the manager's lock for a scope. A critical section, so the notification thread may
  // re-enter the manager from inside a callback it delivers.
  using ManagerLock = std::lock_guard<CriticalSection>;

  // The common frame of the operations that forward to the main list: the lock, the opened
  // check (13), and exceptions logged with `name` and turned into 11.
  template <class Operation>
  HidManagerError ForwardToMainList(const char* name, Operation operation);

  bool ListsReady() const { return m_pMainList && m_pOtherMakersList; }
  // The opened check of every forwarded operation: 13 unless opened with both lists.
  bool ReadyForDevices() const { return m_bOpened.load() && ListsReady(); }
  void StartNotificationThread(void* hInstance, int32_t bOlympusSupport, uint32_t orvelloSupport,
                               uint32_t quenmarkSupport, uint32_t dolvane4Support);
  // The value devices get as their callback: the delivery gate, or 0 while the user gave none.
  uint64_t DeviceCallbackValue() const;
  // Shuts the current delivery gate (no further events reach the callback) and hands it back
  // so the caller can wait for the events still running, outside the lock.
  std::shared_ptr<HidManagerDeliveryGate> ShutGate();
  static void WaitForRunningCallbacks(const std::shared_ptr<HidManagerDeliveryGate>& gate);
  // Routes the events of the devices the list selects that are not started yet to a callback
  // other than the stored one (an Open while opened, with a callback of its own).
  void RouteUnstartedDevices(UsbHidDeviceList& list, uint64_t dwCallback, uint64_t context);
  void RouteSelectedDevices(UsbHidDeviceList& list, uint32_t hidDevId, uint64_t dwCallback);
  // What AddDevice does for the devices a list gained.
  HidManagerError StartNewDevices(UsbHidDeviceList& list, uint32_t connectCode);
  // One interface of the HID search; false ends the search with `status`.
  bool ExamineHidInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, int32_t later,
                           HidManagerError& status);
  void ExamineDiskDevice(HDEVINFO set, SP_DEVINFO_DATA& deviceInfo, int32_t later,
                         std::vector<uint8_t>& propertyBuffer);
  void WaitWhileInstalling(HDEVINFO set, SP_DEVINFO_DATA& deviceInfo);
  void PlaceNewDevice(const std::shared_ptr<UsbHidDevice>& device);

  Options m_options;
  std::unique_ptr<UsbHidDeviceList> m_pMainList;
  std::unique_ptr<UsbHidDeviceList> m_pOtherMakersList;
  std::unique_ptr<CDeviceNotificationHandler> m_pNotificationHandler;
  std::unique_ptr<DeviceSupportManager> m_pSupportManager;

  std::atomic<bool> m_bOpened{false};
  std::atomic<bool> m_bActive{false};
  uint64_t m_dwCallback = 0;
  uint64_t m_context = 0;
  std::atomic<uint32_t> m_dwActivationSelector{0};
  uint64_t m_dwParam2Value = 0;
  std::atomic<uint32_t> m_dwGQTConfiguration{0};
  std::atomic<int32_t> m_bDeviceInfoOnConnect{0};
  std::shared_ptr<HidManagerDeliveryGate> m_pGate;
  // Signalled by the destructor: a search waiting for a device installation gives up.
  ScopedHandle2 m_hStopEvent;
  CriticalSection m_csLock;
};
