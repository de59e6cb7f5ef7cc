// The HID-manager interface: the one way every user of the device library drives the USB
// dictation devices, plus the device callback, the device messages, the status codes and the
// three kinds of device identifier.
//
// OS-free on purpose: the remote protocol's method table includes it in native (fuzzing)
// builds, so Windows handle types appear as void* (HINSTANCE, HANDLE).
#pragma once

#include <cstdint>
#include <vector>

#include "kvxusblb/DeviceRecords.h"
#include "kvxusblb/HidManagerEnums.h"

// ---------------------------------------------------------------------------------------------
// Status codes. Every operation returns one; 0 is success.

using HidManagerError = uint32_t;

inline constexpr HidManagerError ERR_NONE = 0;
// The device handle is not open; also: enumerating device interfaces failed, a firmware
// upgrade step was not acknowledged.
inline constexpr HidManagerError ERR_DEVICE_NOT_OPEN = 10;
// General failure: an exception was caught, an object or thread could not be created.
inline constexpr HidManagerError ERR_FAILURE = 11;
inline constexpr HidManagerError ERR_NOT_SUPPORTED = 12;
// The manager is not opened (or not initialised).
inline constexpr HidManagerError ERR_NOT_OPENED = 13;
inline constexpr HidManagerError ERR_THREADS_PARTLY_FAILED = 14;
inline constexpr HidManagerError ERR_ALL_THREADS_FAILED = 15;
// No device matches hidDevId (or Open/Close got a non-zero hidDevId).
inline constexpr HidManagerError ERR_INVALID_DEVICE_ID = 16;
// Reading the answer failed or the answer does not match the command.
inline constexpr HidManagerError ERR_READ_REPORT = 17;
inline constexpr HidManagerError ERR_WRITE_REPORT = 18;
// The device list already holds KVXUSB_MAX_DEVICES_PER_LIST devices.
inline constexpr HidManagerError ERR_DEVICE_LIMIT = 19;
inline constexpr HidManagerError ERR_DEVICES_PARTLY_FAILED = 20;
inline constexpr HidManagerError ERR_ALL_DEVICES_FAILED = 21;
// An argument is out of range (button number, LED index, list position, image, transfer code).
inline constexpr HidManagerError ERR_INVALID_PARAMETER = 22;
inline constexpr HidManagerError ERR_REGISTRY_READ = 23;
inline constexpr HidManagerError ERR_REGISTRY_WRITE = 24;
// Recorder answers about its mass storage.
inline constexpr HidManagerError ERR_FILE_NOT_FOUND = 25;
inline constexpr HidManagerError ERR_INVALID_FILE_STRUCTURE = 26;
inline constexpr HidManagerError ERR_OUT_OF_SPACE = 27;
inline constexpr HidManagerError ERR_WRITE_PROTECTED = 28;
inline constexpr HidManagerError ERR_NO_DISK = 29;
// No device matches and hidDevId lies outside the devInstance range; an empty list asked by
// position.
inline constexpr HidManagerError ERR_OUT_OF_RANGE = 30;
// The device refuses the firmware upgrade, or an upgrade is already running.
inline constexpr HidManagerError ERR_UPGRADE_NOT_ALLOWED = 35;
inline constexpr HidManagerError ERR_DEVICE_BUSY = 36;
// The firmware image does not fit the device.
inline constexpr HidManagerError ERR_IMAGE_MISMATCH = 38;
// Desk microphone: an upgrade is already running / refused with detail 6, 7 or 8.
inline constexpr HidManagerError ERR_UPGRADE_RUNNING = 39;
inline constexpr HidManagerError ERR_UPGRADE_REFUSED_6 = 40;
inline constexpr HidManagerError ERR_UPGRADE_REFUSED_7 = 41;
inline constexpr HidManagerError ERR_UPGRADE_REFUSED_8 = 42;
// The remote side of a remote manager is disconnected.
inline constexpr HidManagerError ERR_DISCONNECTED = 44;

// ---------------------------------------------------------------------------------------------
// Device identifiers.
//
// devId: a device model, (ProductID << 16) | VendorID; from the second hand-microphone
// generation on (and for the recorder seen as a disk) the high half is the model number the
// device reports instead of its ProductID.
// devInstance: one opened device object, counted up from KVXUSB_FIRST_DEV_INSTANCE in each
// device list and never handed out twice by that list.
// hidDevId: the selector of most operations: 0 selects every device, any other value selects
// each device whose type code, devId or devInstance equals it.

inline constexpr uint32_t MakeDevId(uint16_t vendorId, uint16_t productIdOrModel) {
  return (static_cast<uint32_t>(productIdOrModel) << 16) | vendorId;
}
inline constexpr uint16_t DevIdVendorId(uint32_t devId) {
  return static_cast<uint16_t>(devId & 0xFFFFu);
}
// The ProductID, or the model number for the families whose devId carries it.
inline constexpr uint16_t DevIdProductId(uint32_t devId) {
  return static_cast<uint16_t>(devId >> 16);
}

inline constexpr uint32_t KVXUSB_FIRST_DEV_INSTANCE = 256;
// The range that counts as a devInstance when a selector matches no device.
inline constexpr uint32_t KVXUSB_LAST_DEV_INSTANCE = 1999;
// devInstance of a simulated button event while no device is present.
inline constexpr uint32_t KVXUSB_SIMULATED_DEV_INSTANCE = 999;
// hidDevId that selects every device.
inline constexpr uint32_t KVXUSB_ALL_DEVICES = 0;
// A device list holds at most this many devices.
inline constexpr uint32_t KVXUSB_MAX_DEVICES_PER_LIST = 30;

// Whether hidDevId selects a device with these identifiers (type code, then devId, then
// devInstance; any one match selects it).
inline constexpr bool HidDevIdSelects(uint32_t hidDevId, uint32_t deviceType, uint32_t devId,
                                      uint32_t devInstance) {
  return hidDevId == KVXUSB_ALL_DEVICES || hidDevId == deviceType || hidDevId == devId ||
         hidDevId == devInstance;
}

inline constexpr bool IsInDevInstanceRange(uint32_t hidDevId) {
  return hidDevId >= KVXUSB_FIRST_DEV_INSTANCE && hidDevId <= KVXUSB_LAST_DEV_INSTANCE;
}

// The status of an operation that needs a device when hidDevId selected none: a selector that
// looks like a devInstance names a device that is gone (16), anything else is out of range (30).
inline constexpr HidManagerError NoDeviceSelectedStatus(uint32_t hidDevId) {
  return IsInDevInstanceRange(hidDevId) ? ERR_INVALID_DEVICE_ID : ERR_OUT_OF_RANGE;
}

// ---------------------------------------------------------------------------------------------
// Device callback. Its address travels as a 64-bit value (dwCallback of Open and Activate).
// The library calls it on its own threads, under the shared lock of the device's list; the
// return value is ignored. Pointers in dwParam1/dwParam2 are valid only during the call.

typedef uint64_t (*HidDeviceCallback)(uint32_t devInstance, uint32_t devId, uint32_t uMsg,
                                      uint64_t dwParam1, uint64_t dwParam2, uint64_t context);

inline uint64_t HidDeviceCallbackToValue(HidDeviceCallback callback) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(callback));
}
inline HidDeviceCallback HidDeviceCallbackFromValue(uint64_t dwCallback) {
  return reinterpret_cast<HidDeviceCallback>(static_cast<uintptr_t>(dwCallback));
}

// ---------------------------------------------------------------------------------------------
// Device messages (uMsg). A message that defines no dwParam2 carries 0.

// dwParam1: the message id of a button change (press: the assigned value, release: value + 1).
inline constexpr uint32_t KVXUSB_MSG_BUTTON = 1;
// dwParam1: ERR_READ_REPORT, reading input reports failed.
inline constexpr uint32_t KVXUSB_MSG_READ_ERROR = 2;
// dwParam1: a connect code below. dwParam2: for arrivals, a pointer to a
// KVXUSB_DBT_DEVICEARRIVAL record while device information on connect is on, else 0.
inline constexpr uint32_t KVXUSB_MSG_DEVICE_CHANGE = 3;
// dwParam1: pointer to the NUL-terminated barcode text.
inline constexpr uint32_t KVXUSB_MSG_BARCODE = 4;
// dwParam1: pointer to the NUL-terminated drive text of a recorder's drive.
inline constexpr uint32_t KVXUSB_MSG_DRIVE_READY = 5;
// dwParam1: a KVXUSB_STATUS_* code; dwParam2: the value that code defines, else 0.
inline constexpr uint32_t KVXUSB_MSG_STATUS = 6;
// dwParam1: the raw button state (a bit mask or the first report data byte).
inline constexpr uint32_t KVXUSB_MSG_BUTTON_STATE = 7;
// Raised by remote layers after the remote side reconnected; devInstance and devId are 0.
inline constexpr uint32_t KVXUSB_MSG_REMOTE_RECONNECTED = 10;
// dwParam1: the connect code; dwParam2: pointer to the device's KVXUSB_3rdPartyDevice record.
inline constexpr uint32_t KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED = 11;
// dwParam1: one byte of a raw input report (the first 16 bytes, one message each, in order).
inline constexpr uint32_t KVXUSB_MSG_HEX_EVENT = 333;

// Connect codes of KVXUSB_MSG_DEVICE_CHANGE and KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED.
// (The arrival record of dwParam2 carries the name KVXUSB_DBT_DEVICEARRIVAL, so the arrival
// code itself is KVXUSB_CONNECT_ARRIVED.)
inline constexpr uint32_t KVXUSB_CONNECT_ARRIVED = 40;
inline constexpr uint32_t KVXUSB_CONNECT_REMOVED = 41;
inline constexpr uint32_t KVXUSB_DBT_DEVICEREMOVECOMPLETE = KVXUSB_CONNECT_REMOVED;
inline constexpr uint32_t KVXUSB_CONNECT_ARRIVED_AFTER_RESUME = 42;
inline constexpr uint32_t KVXUSB_CONNECT_REMOVED_FOR_SUSPEND = 43;

// Whether a connect code announces an arrival (and so may carry the arrival record).
inline constexpr bool IsArrivalConnectCode(uint64_t connectCode) {
  return connectCode == KVXUSB_CONNECT_ARRIVED || connectCode == KVXUSB_CONNECT_ARRIVED_AFTER_RESUME;
}

// Status codes of KVXUSB_MSG_STATUS (dwParam1), with the dwParam2 each carries.
inline constexpr uint32_t KVXUSB_STATUS_FIELD0_CHANGED = 20;       // the new value
inline constexpr uint32_t KVXUSB_STATUS_FIELD1_CHANGED = 21;       // the new value
inline constexpr uint32_t KVXUSB_STATUS_GAP = 22;                  // the family's value, else 0
inline constexpr uint32_t KVXUSB_STATUS_UPGRADE_PROGRESS = 23;     // percent done, 0..100
inline constexpr uint32_t KVXUSB_STATUS_FIELD2_CHANGED = 24;       // the new value
inline constexpr uint32_t KVXUSB_STATUS_UPGRADE_DONE = 26;         // the stage that failed
inline constexpr uint32_t KVXUSB_STATUS_MOTION = 27;               // the motion value
inline constexpr uint32_t KVXUSB_STATUS_FW_VERSION_CHANGED = 28;   // the new version word
inline constexpr uint32_t KVXUSB_STATUS_MICROPHONE = 29;           // the microphone status

// ---------------------------------------------------------------------------------------------
// LED codes of SetLED, SetLedMode and DisplayState: 101 switches every LED off; for LED index
// i (0..2) the codes 102 + 4i .. 105 + 4i select the LED states 3, 1, 2 and 0 of that LED.

inline constexpr uint32_t KVXUSB_LED_ALL_OFF = 101;
inline constexpr uint32_t KVXUSB_LED_COUNT = 3;
inline constexpr uint32_t KVXUSB_LED_STATE_COUNT = 4;
// The first and last code that selects a state of one LED.
inline constexpr uint32_t KVXUSB_LED_FIRST_CODE = 102;
inline constexpr uint32_t KVXUSB_LED_LAST_CODE = 113;

// The LED code for state 0..3 of LED 0..2; 0 (no LED code) for anything out of range.
inline constexpr uint32_t LedCodeFor(uint32_t ledIndex, uint32_t ledState) {
  if (ledIndex >= KVXUSB_LED_COUNT || ledState >= KVXUSB_LED_STATE_COUNT) return 0;
  // Offsets 0, 1, 2, 3 of a LED's codes select states 3, 1, 2, 0.
  constexpr uint32_t offsetOfState[KVXUSB_LED_STATE_COUNT] = {3, 1, 2, 0};
  return KVXUSB_LED_FIRST_CODE + 4 * ledIndex + offsetOfState[ledState];
}
inline constexpr bool IsSingleLedCode(uint32_t code) {
  return code >= KVXUSB_LED_FIRST_CODE && code <= KVXUSB_LED_LAST_CODE;
}
// LED index of a single-LED code (only meaningful when IsSingleLedCode).
inline constexpr uint32_t LedIndexOfCode(uint32_t code) {
  return (code - KVXUSB_LED_FIRST_CODE) / 4;
}
// LED state of a single-LED code (only meaningful when IsSingleLedCode).
inline constexpr uint32_t LedStateOfCode(uint32_t code) {
  constexpr uint32_t stateOfOffset[KVXUSB_LED_STATE_COUNT] = {3, 1, 2, 0};
  return stateOfOffset[(code - KVXUSB_LED_FIRST_CODE) % 4];
}

// ---------------------------------------------------------------------------------------------
// Further argument values.

// Sources of AddDevice and RemoveDevice (the window messages that announce them).
inline constexpr uint32_t KVXUSB_SOURCE_POWER = 536;          // power broadcast
inline constexpr uint32_t KVXUSB_SOURCE_DEVICE_CHANGE = 537;  // device change

// Modes of Get/SetRegCommandMode: the bottom button's behaviour kept in the registry.
inline constexpr uint32_t KVXUSB_REG_COMMAND_MODE_DEFAULT = 200;
inline constexpr uint32_t KVXUSB_REG_COMMAND_MODE_BOTTOM_BUTTON_LEFT = 201;

// Transfer codes of TransferSettings used by the device-operation extension.
inline constexpr uint32_t KVXUSB_TRANSFER_GETKEYWORD2 = 2112;
inline constexpr uint32_t KVXUSB_TRANSFER_GETUSAGE2 = 2114;

// Buffer sizes that callers pass or provide.
inline constexpr uint32_t KVXUSB_SERIAL_NUMBER_BUFFER = 25;    // GetSerialNumber
inline constexpr uint32_t KVXUSB_PRODUCT_STRING_BUFFER = 40;   // GetProductString
inline constexpr uint32_t KVXUSB_TRANSFER_BLOCK_SIZE = 64;     // TransferSettings
inline constexpr uint32_t KVXUSB_COMMAND_BLOCK1_SIZE = 64;     // SetCommandModeEx, first block
inline constexpr uint32_t KVXUSB_COMMAND_BLOCK2_SIZE = 20;     // SetCommandModeEx, second block

// ---------------------------------------------------------------------------------------------
// The interface. The declaration order is the slot order and is part of the contract: every
// implementation and the remote method table follow it. Operations never throw; they return a
// HidManagerError (GetNumHidDevices returns a count). Out arguments are filled by the callee.

class CHidManagerBase {
 public:
  virtual ~CHidManagerBase() = default;

  // 1. Starts the library and the devices; hidDevId must be 0. dwCallback is the address of a
  // HidDeviceCallback, context is handed back to it. hInstance: the caller's module.
  virtual HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                               int32_t bOlympusSupport, uint64_t context,
                               OrvelloSupport orvelloSupport, QuenmarkSupport quenmarkSupport,
                               Dolvane4Support dolvane4Support) = 0;
  // 2. Closes all devices; hidDevId must be 0.
  virtual HidManagerError Close(uint32_t hidDevId) = 0;
  // 3. Lets device events reach the callback; dwCallback 0 keeps the stored one.
  virtual HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) = 0;
  // 4.
  virtual HidManagerError Deactivate(uint32_t hidDevId) = 0;
  // 5-6. Model number.
  virtual HidManagerError GetZMRNumber(uint32_t hidDevId, uint16_t* pZMRNumber) = 0;
  virtual HidManagerError SetZMRNumber(uint32_t hidDevId, uint16_t zmrNumber) = 0;
  // 7-8. Serial number text; callers pass KVXUSB_SERIAL_NUMBER_BUFFER as the size.
  virtual HidManagerError GetSerialNumber(uint32_t hidDevId, char* pszSerialNumber,
                                          uint32_t bufferSize) = 0;
  virtual HidManagerError SetSerialNumber(uint32_t hidDevId, const char* pszSerialNumber) = 0;
  // 9. LED index 0..2, an offset passed on to the device, LED state 0..3 or KVXUSB_LED_ALL_OFF.
  virtual HidManagerError SetLED(uint32_t hidDevId, uint32_t ledIndex, uint32_t offset,
                                 uint32_t ledState) = 0;
  // 10-11.
  virtual HidManagerError AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button,
                                              ConfigEvents event) = 0;
  virtual HidManagerError GetButtonEvent(uint32_t hidDevId, ConfigButtons button,
                                         ConfigEvents* pEvent) = 0;
  // 12-13. Keyboard event of a button: modifier, usage and internal event.
  virtual HidManagerError AssignButtonToKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                                      uint16_t uMod, uint16_t uUsage,
                                                      uint16_t internalEvent) = 0;
  virtual HidManagerError GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                                 uint16_t* pMod, uint16_t* pUsage,
                                                 uint32_t* pInternalEvent) = 0;
  // 14-15. Browser event of a button: the three key values and a flag.
  virtual HidManagerError AssignButtonToBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                                     uint16_t uMod, uint16_t uUsage,
                                                     uint16_t internalEvent, uint32_t flag) = 0;
  virtual HidManagerError GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                                uint16_t* pMod, uint16_t* pUsage,
                                                uint32_t* pInternalEvent, uint32_t* pFlag) = 0;
  // 16-17.
  virtual HidManagerError SetEventMode(uint32_t hidDevId, EventMode mode) = 0;
  virtual HidManagerError GetEventMode(uint32_t hidDevId, EventMode* pMode) = 0;
  // 18.
  virtual HidManagerError ResetToFactoryDefaults(uint32_t hidDevId) = 0;
  // 19-24. Button events of the three further modes (3: the system's speech recognition,
  // 4 and 5: the two dictation programs of the names); arguments as the browser event.
  virtual HidManagerError AssignButtonToWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                                       uint16_t uMod, uint16_t uUsage,
                                                       uint16_t internalEvent,
                                                       uint32_t flag) = 0;
  virtual HidManagerError GetButtonWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                                  uint16_t* pMod, uint16_t* pUsage,
                                                  uint32_t* pInternalEvent, uint32_t* pFlag) = 0;
  virtual HidManagerError AssignButtonToDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                                          uint16_t uMod, uint16_t uUsage,
                                                          uint16_t internalEvent,
                                                          uint32_t flag) = 0;
  virtual HidManagerError GetButtonDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                                     uint16_t* pMod, uint16_t* pUsage,
                                                     uint32_t* pInternalEvent,
                                                     uint32_t* pFlag) = 0;
  virtual HidManagerError AssignButtonToDragonForWindowsEvent(uint32_t hidDevId,
                                                              ConfigButtons button, uint16_t uMod,
                                                              uint16_t uUsage,
                                                              uint16_t internalEvent,
                                                              uint32_t flag) = 0;
  virtual HidManagerError GetButtonDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button,
                                                         uint16_t* pMod, uint16_t* pUsage,
                                                         uint32_t* pInternalEvent,
                                                         uint32_t* pFlag) = 0;
  // 25-26. Configuration flags for every device (no selector).
  virtual HidManagerError SetGQTConfiguration(uint32_t flags) = 0;
  virtual HidManagerError GetGQTConfiguration(uint32_t* pFlags) = 0;
  // 27-30.
  virtual HidManagerError SetTL2Mode(uint32_t hidDevId, uint32_t mode) = 0;
  virtual HidManagerError GetTL2Mode(uint32_t hidDevId, uint32_t* pMode) = 0;
  virtual HidManagerError SetKeyboardMode(uint32_t hidDevId, uint32_t mode) = 0;
  virtual HidManagerError GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode) = 0;
  // 31. The last two button events the device recorded.
  virtual HidManagerError GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst,
                                              uint16_t* pSecond) = 0;
  // 32-33.
  virtual HidManagerError SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                                  int32_t on) = 0;
  virtual HidManagerError GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                                  int32_t* pOn) = 0;
  // 34-37. The configuration as a record or as the flags word.
  virtual HidManagerError SetDeviceConfiguration(uint32_t hidDevId,
                                                 _KVXUSB_DeviceConfiguration configuration) = 0;
  virtual HidManagerError SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags) = 0;
  virtual HidManagerError GetDeviceConfiguration(uint32_t hidDevId,
                                                 _KVXUSB_DeviceConfiguration* pConfiguration) = 0;
  virtual HidManagerError GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags) = 0;
  // 38.
  virtual HidManagerError GetDeviceStatus(uint32_t hidDevId, _KVXUSB_DeviceStatus* pStatus) = 0;
  // 39.
  virtual HidManagerError UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage,
                                          uint32_t imageSize) = 0;
  // 40-41.
  virtual HidManagerError SetTrackballSensitivity(uint32_t hidDevId,
                                                  TrackballSensitivity sensitivity) = 0;
  virtual HidManagerError GetTrackballSensitivity(uint32_t hidDevId,
                                                  TrackballSensitivity* pSensitivity) = 0;
  // 42-43. The three code-page values; ReadCodepage takes request values in and answers out.
  virtual HidManagerError WriteCodepage(uint32_t hidDevId, uint16_t first, uint16_t second,
                                        uint8_t third) = 0;
  virtual HidManagerError ReadCodepage(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond,
                                       uint8_t* pThird) = 0;
  // 44. The number of matching devices of the main list (all when hidDevId is 0).
  virtual uint32_t GetNumHidDevices(uint32_t hidDevId) = 0;
  // 45-46.
  virtual HidManagerError DisplayState(uint32_t hidDevId, uint32_t state) = 0;
  virtual HidManagerError SetCommandMode(uint32_t hidDevId, uint32_t mode) = 0;
  // 47. By position in the main list; 48. by selector.
  virtual HidManagerError GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* pInfo) = 0;
  virtual HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* pInfo) = 0;
  // 49-50. GetDirectMode answers the stored value (no selector).
  virtual HidManagerError SetDirectMode(uint32_t hidDevId, uint32_t on) = 0;
  virtual HidManagerError GetDirectMode(uint32_t* pOn) = 0;
  // 51. An LED code.
  virtual HidManagerError SetLedMode(uint32_t hidDevId, uint32_t ledCode) = 0;
  // 52-53. Callers pass KVXUSB_PRODUCT_STRING_BUFFER as the size.
  virtual HidManagerError GetProductString(uint32_t hidDevId, char* pszProductString,
                                           uint32_t bufferSize) = 0;
  virtual HidManagerError SetProductString(uint32_t hidDevId, const char* pszProductString) = 0;
  // 54-55.
  virtual HidManagerError GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier) = 0;
  virtual HidManagerError SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier) = 0;
  // 56. pBlock: KVXUSB_TRANSFER_BLOCK_SIZE bytes, in and out.
  virtual HidManagerError TransferSettings(uint32_t hidDevId, uint32_t transferCode,
                                           uint8_t* pBlock) = 0;
  // 57. pBlock1: KVXUSB_COMMAND_BLOCK1_SIZE bytes, pBlock2: KVXUSB_COMMAND_BLOCK2_SIZE bytes.
  virtual HidManagerError SetCommandModeEx(uint32_t hidDevId, uint32_t mode, uint8_t* pBlock1,
                                           uint8_t* pBlock2) = 0;
  // 58-60. Driven by the library's own notification thread. hDevice 0 with
  // KVXUSB_SOURCE_POWER removes every device.
  virtual HidManagerError RemoveDevice(void* hDevice, uint32_t source) = 0;
  virtual HidManagerError AddDevice(void* hDevice, uint32_t source) = 0;
  virtual HidManagerError RegisterDevice(void* hDevice) = 0;
  // 61-62. Button numbers from 1; the third value of the assignment is range-checked only.
  virtual HidManagerError AssignButtonToMessage(uint32_t hidDevId, uint32_t button,
                                                uint32_t message, uint32_t third) = 0;
  virtual HidManagerError GetButtonMessage(uint32_t hidDevId, uint32_t button, uint32_t* pMessage,
                                           uint32_t* pAlternateMessage) = 0;
  // 63. Sends KVXUSB_MSG_BUTTON with wParam as the message id; lParam is ignored.
  virtual HidManagerError SimulateButtonEvent(uint64_t wParam, uint64_t lParam) = 0;
  // 64-65. devId selects the registry entry of a device type, not a connected device.
  virtual HidManagerError GetRegCommandMode(uint32_t devId, uint32_t* pMode) = 0;
  virtual HidManagerError SetRegCommandMode(uint32_t devId, uint32_t mode) = 0;
  // 68-69. Device information on connect, for every device (no selector).
  virtual HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t enable) = 0;
  virtual HidManagerError GetDeviceConnectedWithDeviceInfoEnabled(int32_t* pEnabled) = 0;
  // 70. Appends one description per device of the main list.
  virtual HidManagerError GetAllDeviceDescriptions(
      std::vector<_KVXUSB_DeviceDescription>& descriptions) = 0;
  // 71. Appends one record per device of the other makers' list.
  virtual HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices) = 0;
};
