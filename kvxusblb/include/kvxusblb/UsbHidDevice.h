// The base class of every device object of the device library: one object per opened HID
// interface, owned by a device list.
//
// The object opens its interface twice: a plain handle for writes and queries (opened by the
// search through OpenHidDevice) and an overlapped handle for the report reader thread (opened by
// StartUp). The reader thread is started once and then switched between an inactive and a
// reading state by Activate and Deactivate. Button usages that change between two input
// reports become MapButtonAndSendMessage calls, which the families turn into device messages;
// every message leaves through SendDeviceData, under the shared lock of the device's list.
//
// Ownership and threads:
//   - Create device objects with std::make_shared (the factory does). StartUp refuses an object
//     that is not owned by a shared_ptr: the reader thread keeps the object alive while it
//     handles a report, so a list that gives up waiting for a stuck reader never frees memory
//     the reader still uses. Whatever the reader waits on (events, the overlapped handle, the
//     buffer of the read in flight) lives in a block the thread shares, so it outlives the
//     object when the thread does.
//   - Lock order: the device manager's lock, then the list's shared delivery lock, then the
//     device's own lock. The device's own lock guards only short state changes;
//     messages are never sent while holding it.
//   - The reader thread switches state only to what was last requested (Activate/Deactivate
//     set the requested state, then wake the thread and wait for its answer), so a deactivation
//     can never restart a reader that stopped by itself after a read error.
//
// Families override the operations they support (the declaration order below is the slot
// order); every operation a family leaves alone behaves as the base describes.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/ScopedHandle2.h"
#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidHolders.h"
#include "kvxusblb/HidInterfaceDescription.h"
#include "kvxusblb/HidManagerBase.h"
#include "kvxusblb/HidSystem.h"

struct FamilyDescriptor;
class StoppableThread;
class UpgradeMessageSink;

class UsbHidDevice : public std::enable_shared_from_this<UsbHidDevice> {
 public:
  // Sizes of the per-usage tables and usage lists.
  static constexpr size_t kUsageTableSize = 20;
  static constexpr size_t kPathChars = 260;

  UsbHidDevice();
  UsbHidDevice(const UsbHidDevice&) = delete;
  UsbHidDevice& operator=(const UsbHidDevice&) = delete;

  // ---- Virtual operations, in slot order -------------------------------------------------------
  virtual ~UsbHidDevice();                                                        // 0
  virtual BOOL OpenHidDevice(const char* path, DWORD deviceInstance, BOOL overlapped);  // 1
  virtual BOOL FillDeviceInfo();                                                  // 2
  virtual BOOL CloseHidDevice();                                                  // 3
  // Returns the active flag after the switch (0 when the reader is not started).
  virtual BOOL Activate(uint64_t dwCallback);                                     // 4
  virtual BOOL Deactivate();                                                      // 5
  virtual uint32_t GetDeviceId();                                                 // 6
  virtual uint32_t GetInstanceId();                                               // 7
  virtual uint32_t GetDeviceType();                                               // 8
  virtual HIDD_ATTRIBUTES GetAttributes();                                        // 9
  virtual const char* GetDeviceTypeName();                                        // 10
  virtual HidManagerError SetLedMode(uint32_t ledMode);                           // 11
  virtual HidManagerError DisplayState(uint32_t state);                           // 12
  virtual HidManagerError SetCommandMode(uint32_t command, uint32_t mode);        // 13
  virtual HidManagerError AssignButtonToMessage(uint32_t button, uint32_t message,
                                                uint32_t third);                  // 14
  virtual HidManagerError GetButtonMessage(uint32_t button, uint32_t* pMessage,
                                           uint32_t* pAlternate);                 // 15
  virtual HidManagerError GetDeviceInfo(_KVXUSB_DeviceInfo* pInfo);               // 16
  virtual HidManagerError GetDeviceDescription(_KVXUSB_DeviceDescription* pDesc);  // 17
  virtual HidManagerError Get3rdPartyDevice(KVXUSB_3rdPartyDevice* pRecord);      // 18
  virtual BOOL SaveConfiguration();                                               // 19
  virtual BOOL LoadConfiguration();                                               // 20
  // Every family keeps its settings under the device type's "default" key.
  virtual BOOL SaveDeviceData(HKEY key) = 0;                                      // 21
  virtual BOOL LoadDeviceData(HKEY key) = 0;                                      // 22
  virtual void PrepareButtonEvents(uint32_t usageCount);                          // 23
  virtual HidManagerError SetDirectMode(uint32_t on);                             // 24
  virtual HidManagerError GetDirectMode(uint32_t* pOn);                           // 25
  // Non-zero when the device took the collection.
  virtual BOOL AddChildInterface(const char* path, const HIDP_CAPS& caps);        // 26
  virtual BOOL AddDeviceInfo(uint32_t kind);                                      // 27
  virtual HidManagerError GetZMRNumber(uint16_t* pNumber);                        // 28
  virtual HidManagerError SetZMRNumber(uint16_t number);                          // 29
  virtual HidManagerError GetTrkballQuality(uint32_t* pQuality);                  // 30
  // records: 8 records of 8 bytes.
  virtual HidManagerError GetFirmwareHistory(uint8_t (*records)[8], uint32_t* pCount);  // 31
  virtual HidManagerError GetSerialNumber(char* buffer, uint32_t size);           // 32
  virtual HidManagerError SetSerialNumber(const char* serial);                    // 33
  virtual HidManagerError SetTest(uint32_t value);                                // 34
  virtual HidManagerError GetProductString(char* buffer, uint32_t size);          // 35
  virtual HidManagerError SetProductString(const char* text);                     // 36
  virtual HidManagerError GetFeatureIdentifier(uint16_t* pIdentifier);            // 37
  virtual HidManagerError SetFeatureIdentifier(uint16_t identifier);              // 38
  virtual HidManagerError SetLED(uint32_t led, uint32_t offset, uint32_t state);  // 39
  virtual HidManagerError AssignButtonToEvent(ConfigButtons button, ConfigEvents event);  // 40
  virtual HidManagerError GetButtonEvent(ConfigButtons button, ConfigEvents* pEvent);     // 41
  virtual HidManagerError AssignButtonToKeyboardEvent(ConfigButtons button, uint16_t uMod,
                                                      uint16_t uUsage,
                                                      uint16_t internalEvent);    // 42
  virtual HidManagerError GetButtonKeyboardEvent(ConfigButtons button, uint16_t* pMod,
                                                 uint16_t* pUsage,
                                                 uint32_t* pInternalEvent);       // 43
  virtual HidManagerError SetKeyboardMode(uint32_t mode);                         // 44
  virtual HidManagerError GetKeyboardMode(uint32_t* pMode);                       // 45
  virtual HidManagerError SetTL2Mode(uint32_t mode);                              // 46
  virtual HidManagerError GetTL2Mode(uint32_t* pMode);                            // 47
  virtual HidManagerError AssignButtonToBrowserEvent(ConfigButtons button, uint16_t uMod,
                                                     uint16_t uUsage, uint16_t internalEvent,
                                                     uint32_t flag);              // 48
  virtual HidManagerError GetButtonBrowserEvent(ConfigButtons button, uint16_t* pMod,
                                                uint16_t* pUsage, uint32_t* pInternalEvent,
                                                uint32_t* pFlag);                 // 49
  // Two operations that no part of the system calls; they hold their slots.
  virtual HidManagerError ReservedOperation50();                                  // 50
  virtual HidManagerError ReservedOperation51();                                  // 51
  virtual HidManagerError ResetToFactoryDefaults();                               // 52
  // mode: 3, 4 or 5.
  virtual HidManagerError AssignButtonToNewModesEvent(uint32_t mode, ConfigButtons button,
                                                      uint16_t uMod, uint16_t uUsage,
                                                      uint16_t internalEvent,
                                                      uint32_t flag);             // 53
  virtual HidManagerError GetButtonNewModesEvent(uint32_t mode, ConfigButtons button,
                                                 uint16_t* pMod, uint16_t* pUsage,
                                                 uint32_t* pInternalEvent,
                                                 uint32_t* pFlag);                // 54
  virtual HidManagerError SetGQTConfiguration(uint32_t flags);                    // 55
  virtual HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t on);        // 56
  virtual HidManagerError GetLastButtonEvents(uint16_t* pFirst, uint16_t* pSecond);  // 57
  virtual HidManagerError SetBarcodeTriggerButton(ConfigButtons button, int32_t on);   // 58
  virtual HidManagerError GetBarcodeTriggerButton(ConfigButtons button, int32_t* pOn);  // 59
  virtual HidManagerError GetDeviceConfiguration(_KVXUSB_DeviceConfiguration* pConfig);  // 60
  virtual HidManagerError GetDeviceConfiguration(uint32_t* pFlags);               // 61
  virtual HidManagerError SetDeviceConfiguration(_KVXUSB_DeviceConfiguration config);  // 62
  virtual HidManagerError SetDeviceConfiguration(uint32_t flags);                 // 63
  virtual HidManagerError SetTrackballSensitivity(TrackballSensitivity sensitivity);  // 64
  virtual HidManagerError GetDeviceStatus(_KVXUSB_DeviceStatus* pStatus);         // 65
  virtual HidManagerError UpgradeFirmware(const uint8_t* pImage, uint32_t imageSize);  // 66
  virtual HidManagerError GetTrackballSensitivity(TrackballSensitivity* pSensitivity);  // 67
  virtual HidManagerError WriteCodepage(uint16_t first, uint16_t second, uint8_t third);  // 68
  virtual HidManagerError ReadCodepage(uint16_t* pFirst, uint16_t* pSecond,
                                       uint8_t* pThird);                          // 69
  virtual uint16_t GetVersionNumber();                                            // 70
  // pBlock: KVXUSB_TRANSFER_BLOCK_SIZE bytes in and out.
  virtual HidManagerError TransferSettings(uint32_t code, uint8_t* pBlock);       // 71
  virtual HidManagerError SetCommandModeEx(uint32_t mode, uint8_t* pBlock1,
                                           uint8_t* pBlock2);                     // 72
  // Maps one changed usage to a message and sends it; stores the message (1: none) in
  // *pMessage. Runs on the reader thread.
  virtual BOOL MapButtonAndSendMessage(uint32_t usage, BOOL pressed, uint32_t* pMessage);  // 75
  virtual BOOL RegisterHidDevice(HWND window, uint32_t deviceCount);              // 76
  virtual BOOL UnRegisterHidDevice();                                             // 77
  virtual void SetNewConnection(BOOL later);                                      // 78
  virtual HANDLE OpenAndFillDeviceInfo(const char* path, BOOL overlapped);        // 79
  // Reads one input report on the overlapped handle; error receives the system error.
  virtual BOOL ReadOverlapped(HANDLE event, DWORD* pError);                       // 80
  // Handles the input report in the input report buffer.
  virtual BOOL HandleDeviceReport();                                              // 81
  virtual void LogHidEvent();                                                     // 82
  virtual BOOL WriteToDevice();                                                   // 83
  virtual BOOL MapButtonBits(uint8_t a, uint8_t b, uint32_t* pMask);              // 84

  // ---- Non-virtual operations ----------------------------------------------------------------
  // Starts the reader thread (inactive). 1 on success, also when already started. sharedLock:
  // the list's delivery lock (see m_pCsSharedDataAccess).
  BOOL StartUp(uint64_t dwCallback, std::shared_ptr<CriticalSection> sharedLock,
               uint64_t context);
  // Stops the reader thread; 1 unless a wait for the thread timed out.
  BOOL ShutDownThread();
  // Sends a device message through the stored callback, under the list's shared lock, with the
  // dwParam2 word (which is 0 again afterwards).
  void SendDeviceData(uint32_t uMsg, uint64_t dwParam1);
  // The same with an explicit dwParam2 (the word is left alone).
  void SendDeviceDataWithParam2(uint32_t uMsg, uint64_t dwParam1, uint64_t dwParam2);
  void UpdatePlayState(uint32_t message);
  void SetPlayState(uint32_t state) { m_dwPlayState = state; }
  uint32_t GetPlayState() const { return m_dwPlayState; }
  BOOL WaitForThreadNotification(DWORD timeoutMs);
  void FilterButtonMask(uint32_t* pMask);

  // ---- Accessors the device list and the manager use -----------------------------------------
  void SetInstanceId(uint32_t instance) { m_dwInstanceId = instance; }
  // Gives an object that is not opened the identity of a model (the temporary objects through
  // which button assignments of devices that are not connected are kept).
  void AssumeIdentity(uint16_t vendorId, uint16_t productId) {
    m_interface.attributes.Size = sizeof m_interface.attributes;
    m_interface.attributes.VendorID = vendorId;
    m_interface.attributes.ProductID = productId;
  }
  HANDLE GetHidHandle() const { return m_hDevice; }
  const char* GetDevicePath() const { return m_szDevicePath; }
  DWORD GetDeviceInstance() const { return m_dwDevInst; }
  HIDP_CAPS GetCaps() const { return m_interface.caps; }
  void SetPendingConnectCode(uint32_t code) { m_dwPendingConnectCode = code; }
  uint32_t GetPendingConnectCode() const { return m_dwPendingConnectCode; }
  void SetParam2Word(uint64_t value) { m_dwParam2 = value; }
  uint64_t GetParam2Word() const { return m_dwParam2; }
  uint32_t GetGQTConfiguration() const { return m_dwGQTConfiguration; }
  bool IsStarted() const;
  bool IsActive() const;
  // The reader thread's id (0 when none); lets callers tell whether they run on it.
  DWORD GetReaderThreadId() const { return m_dwThreadId; }

  // What the reader thread shares with the object (defined with the reader's source).
  struct ReaderChannel;

 protected:
  // The reader thread's body. It holds the channel for its whole life and the device only
  // while it handles something, so it never keeps a closed device from being destroyed.
  static void HidReportInputThread(const std::shared_ptr<ReaderChannel>& channel,
                                   const std::weak_ptr<UsbHidDevice>& self);

  // ---- Helpers of the families ----------------------------------------------------------------
  // Registers `window` for the removal notification of this device's handle (logged); false
  // when the system refuses it.
  bool RegisterRemovalNotification(HWND window);
  // Takes the family's type code, button range and default button tables.
  void ApplyFamilyDescriptor(const FamilyDescriptor& family);
  // The primary table's entries of the button range under the device key's "ButtonAssignment"
  // (what most families' SaveDeviceData/LoadDeviceData do); 0 when the subkey fails.
  BOOL SaveButtonTable(HKEY key);
  BOOL LoadButtonTable(HKEY key);

  // A family's firmware upgrade runs on a thread of its own, started here: false (nothing
  // started) while the previous upgrade still runs or when the thread can't be started. The
  // body gets the thread's stop event. A close first closes the upgrade's `sink` (so none of
  // its statuses reaches the callback afterwards), then sets the stop event and waits only
  // 2000 ms, so the body holds shared what it uses, as the reader does with its channel.
  bool StartUpgradeThread(std::function<DWORD(HANDLE stopEvent)> body,
                          std::shared_ptr<UpgradeMessageSink> sink = nullptr);
  bool IsUpgradeThreadRunning() const;
  // The list's delivery lock (null before StartUp): what a thread of the family that outlives
  // a close holds while it delivers, so that the close can cut it off.
  std::shared_ptr<CriticalSection> DeliveryLock() const { return m_pCsSharedDataAccess; }

  // ---- State the families use ---------------------------------------------------------------
  char m_szDevicePath[kPathChars] = {};
  kvxusb::ScopedDeviceFile m_hDevice;  // plain handle
  kvxusb::ScopedDeviceNotification m_hDeviceNotification;
  DWORD m_dwDevInst = 0;

  uint32_t m_dwInstanceId = 0;   // devInstance
  uint32_t m_dwDeviceType = 0;   // type code, set by the family's constructor

  // The plain handle's interface: preparsed data, caps, attributes, the report buffers (the
  // input report is the one being handled) and the item lists.
  HidInterfaceDescription m_interface;
  // How many bytes of the input report being handled the device actually sent (the rest of
  // the buffer is zeros): a family that reads a byte past it reads no report data.
  size_t m_inputReportLength = 0;
  // The device's output value, written by WriteToDevice into the first output value entry.
  ULONG m_dwOutputValue = 0;

  // Usage lists of the last report: currently pressed, newly pressed (make), newly released
  // (break); zero entries are empty.
  std::array<USAGE, kUsageTableSize> m_previousUsages = {};
  std::array<USAGE, kUsageTableSize> m_makeUsages = {};
  std::array<USAGE, kUsageTableSize> m_breakUsages = {};
  // The report's change count: new presses, plus one per release already mapped.
  uint32_t m_dwPressedCount = 0;
  uint32_t m_dwPrevPressedCount = 0;

  uint32_t m_dwFirstButton = 0;
  uint32_t m_dwLastButton = 8;
  std::array<uint32_t, kUsageTableSize> m_primaryMessages = {};
  std::array<uint32_t, kUsageTableSize> m_alternateMessages = {};
  std::array<uint32_t, kUsageTableSize> m_activeMessages = {};
  uint32_t m_dwMultiChange = 0;

  uint32_t m_dwPlayState = 0;
  uint64_t m_dwParam2 = 0;
  uint32_t m_dwPendingConnectCode = 0;

  uint32_t m_dwAdditionalInfo = 0;
  char m_szDeviceData[kPathChars] = {};
  char m_szFirmwareVersion[KVXUSB_FIRMWARE_VERSION_CHARS] = {};
  uint16_t m_wDeviceValue = 0;
  uint16_t m_wFirmwareMajor = 0;
  uint16_t m_wFirmwareMinor = 0;
  uint32_t m_dwAdvancedFlags = 0;
  uint16_t m_wBridgeMajor = 0;
  uint16_t m_wBridgeMinor = 0;
  uint16_t m_wMobileVersion = 0;
  uint16_t m_wRemoteControlVersion = 0;
  uint16_t m_wDockVersion = 0;
  uint16_t m_wAmbientMobile1Version = 0;
  uint16_t m_wAmbientMobile2Version = 0;

  uint32_t m_dwGQTConfiguration = 1;  // bit 0: primary table; bit 1: raw mode
  int64_t m_lastRawState = -1;        // none yet
  uint32_t m_dwHeldBits = 0;
  int32_t m_bDeviceInfoOnConnect = 0;
  // A family's firmware-upgrade thread, one at a time; CloseHidDevice sets its stop event and
  // waits for it (2000 ms).
  std::unique_ptr<StoppableThread> m_upgradeThread;
  std::shared_ptr<UpgradeMessageSink> m_upgradeSink;  // the running or last upgrade's

  // The arrival description handed out with an arrival message.
  KVXUSB_DBT_DEVICEARRIVAL m_arrival = {};

 private:
  static unsigned __stdcall ReaderThreadProc(void* parameter);
  void ReleaseDeviceResources();
  BOOL RequestReaderState(bool active, DWORD timeoutMs, const char* failureText);
  bool OnReaderThread() const;
  // Reader thread: applies the requested state; true when the reader is active afterwards.
  bool ApplyRequestedState(ReaderChannel& channel);
  // Reader thread: a read ended; false when the reader has to stop reading.
  bool HandleCompletedRead(ReaderChannel& channel);
  // Reader thread: issues the next read; false when the reader has to stop reading.
  bool StartNextRead(ReaderChannel& channel);
  void DeliverReport(const uint8_t* bytes, DWORD length);
  // Reader thread: leaves the reading state; a read error (not a vanished device) is reported.
  void StopReading(ReaderChannel& channel, DWORD error, bool deviceGone);
  BOOL HandleRawReport();
  uint16_t ProductId() const { return m_interface.attributes.ProductID; }
  void WaitForUpgradeThread();

  std::shared_ptr<ReaderChannel> m_channel;
  // The list's delivery lock: every device of one list delivers its messages inside it, so the
  // callback sees the events of all devices of a list one at a time. Re-entrant (a callback may
  // cause a further message on the same thread). Shared by the list and its devices, so a reader
  // thread that returns late from the callback still leaves a live lock.
  std::shared_ptr<CriticalSection> m_pCsSharedDataAccess;
  ScopedHandle2 m_hThread;
  std::atomic<DWORD> m_dwThreadId{0};
  uint64_t m_dwCallback = 0;
  uint64_t m_context = 0;

  // Guarded by m_csDevice.
  mutable CriticalSection m_csDevice;
  BOOL m_bStarted = FALSE;
  BOOL m_bActive = FALSE;
  // Set when a stop gave up waiting for the reader: the object keeps what the reader may still
  // use until it is destroyed.
  bool m_bCloseDeferred = false;
  // Set once the reader was told to stop: what it still sends afterwards is dropped.
  std::atomic<bool> m_bReaderStopped{false};
  bool m_bDestroying = false;
  uint32_t m_abortedReads = 0;  // consecutive reads that ended as cancelled
};
