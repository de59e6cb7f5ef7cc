// The HID system seam: every platform call of the device library goes through here.
//
// Physical dictation devices can't be attached to a test machine, and the test platform can't be
// shown virtual ones, so the device library never calls SetupAPI, the HID class driver, device
// I/O or device notifications directly. It calls kvxusb::HidSystem(), an IHidSystem with the
// Win32 signatures of those calls. A binary installs one implementation at start-up:
//   - kvxusb::Win32HidSystem() (library kvxusblb_hidsys_win): one-line forwards to Win32;
//   - simbus::SimHidBus (library kvxusblb_simbus): the simulated HID bus of the tests.
// With none installed every call fails with ERROR_NOT_SUPPORTED (HIDP_STATUS_NOT_IMPLEMENTED for
// the HidP_* calls, CR_CALL_NOT_IMPLEMENTED for the configuration manager).
//
// Installing at run time (rather than linking one implementation into kvxusblb) keeps the static
// libraries free of link cycles and keeps simulation code out of the production binary.
//
// Calls report failures exactly like Win32: a failing result and the error in GetLastError().
//
// Threads: HidSystem() may be called from any thread. Install the implementation before any
// device-library thread starts and remove it only after they all ended.
#pragma once

#include <windows.h>

#include <cfgmgr32.h>
#include <dbt.h>
#include <devpropdef.h>
#include <setupapi.h>
#include <winternl.h>

extern "C" {
#include <hidusage.h>
#include <hidpi.h>
#include <hidsdi.h>
}

namespace kvxusb {

// The platform operations of the device library, with their Win32 signatures.
class IHidSystem {
 public:
  virtual ~IHidSystem() = default;

  // --- Device enumeration (SetupAPI) -------------------------------------------------------
  virtual HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                        DWORD flags) = 0;
  virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                           const GUID* interfaceClass, DWORD index,
                                           PSP_DEVICE_INTERFACE_DATA interfaceData) = 0;
  virtual BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                DWORD detailSize, PDWORD requiredSize,
                                                PSP_DEVINFO_DATA deviceInfo) = 0;
  virtual BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA deviceInfo) = 0;
  virtual BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                                 DWORD property, PDWORD propertyRegType,
                                                 PBYTE buffer, DWORD bufferSize,
                                                 PDWORD requiredSize) = 0;
  virtual BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                         const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                                         DWORD bufferSize, PDWORD requiredSize, DWORD flags) = 0;
  virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;

  // --- Device tree (configuration manager) -------------------------------------------------
  virtual CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) = 0;
  virtual CONFIGRET CM_Get_Device_IDA(DEVINST devInst, PCHAR buffer, ULONG bufferLength,
                                      ULONG flags) = 0;

  // --- Device handles ----------------------------------------------------------------------
  // CloseHandle is for handles from CreateFileA here; an implementation may pass any other
  // handle on to the system.
  virtual HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile) = 0;
  virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                        LPOVERLAPPED overlapped) = 0;
  virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                         LPOVERLAPPED overlapped) = 0;
  virtual BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                                   BOOL wait) = 0;
  virtual BOOL CancelIo(HANDLE file) = 0;
  virtual BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) = 0;
  virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize,
                               LPVOID outBuffer, DWORD outSize, LPDWORD returned,
                               LPOVERLAPPED overlapped) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;

  // --- HID class driver (hid.dll, HidD_*) --------------------------------------------------
  virtual void HidD_GetHidGuid(LPGUID hidGuid) = 0;
  virtual BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) = 0;
  virtual BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed) = 0;
  virtual BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed) = 0;
  virtual BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG bufferLength) = 0;
  virtual BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG bufferLength) = 0;
  virtual BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG bufferLength) = 0;
  virtual BOOLEAN HidD_FlushQueue(HANDLE device) = 0;
  virtual BOOLEAN HidD_GetFeature(HANDLE device, PVOID report, ULONG reportLength) = 0;
  virtual BOOLEAN HidD_SetFeature(HANDLE device, PVOID report, ULONG reportLength) = 0;
  virtual BOOLEAN HidD_GetInputReport(HANDLE device, PVOID report, ULONG reportLength) = 0;
  virtual BOOLEAN HidD_SetOutputReport(HANDLE device, PVOID report, ULONG reportLength) = 0;
  virtual BOOLEAN HidD_SetNumInputBuffers(HANDLE device, ULONG numberBuffers) = 0;

  // --- HID report parsing (hid.dll, HidP_*) ------------------------------------------------
  virtual NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps) = 0;
  virtual NTSTATUS HidP_GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps,
                                      PUSHORT length, PHIDP_PREPARSED_DATA preparsed) = 0;
  virtual NTSTATUS HidP_GetSpecificButtonCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                              USHORT linkCollection, USAGE usage,
                                              PHIDP_BUTTON_CAPS caps, PUSHORT length,
                                              PHIDP_PREPARSED_DATA preparsed) = 0;
  virtual NTSTATUS HidP_GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps,
                                     PUSHORT length, PHIDP_PREPARSED_DATA preparsed) = 0;
  virtual NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                             USHORT linkCollection, USAGE usage,
                                             PHIDP_VALUE_CAPS caps, PUSHORT length,
                                             PHIDP_PREPARSED_DATA preparsed) = 0;
  virtual ULONG HidP_MaxUsageListLength(HIDP_REPORT_TYPE type, USAGE usagePage,
                                        PHIDP_PREPARSED_DATA preparsed) = 0;
  virtual NTSTATUS HidP_InitializeReportForID(HIDP_REPORT_TYPE type, UCHAR reportId,
                                              PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                              ULONG reportLength) = 0;
  virtual NTSTATUS HidP_GetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                  PUSAGE usageList, PULONG usageLength,
                                  PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                  ULONG reportLength) = 0;
  virtual NTSTATUS HidP_SetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                                  PUSAGE usageList, PULONG usageLength,
                                  PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                  ULONG reportLength) = 0;
  virtual NTSTATUS HidP_GetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage,
                                      USHORT linkCollection, USAGE usage, PULONG value,
                                      PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                      ULONG reportLength) = 0;
  virtual NTSTATUS HidP_SetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage,
                                      USHORT linkCollection, USAGE usage, ULONG value,
                                      PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                      ULONG reportLength) = 0;
  // Pure list arithmetic. Under Wine the system's version aborts the process; code that must
  // run there uses kvxusb::UsageListDifference below.
  virtual NTSTATUS HidP_UsageListDifference(PUSAGE previous, PUSAGE current, PUSAGE breakList,
                                            PUSAGE makeList, ULONG length) = 0;

  // --- Device notifications (user32) -------------------------------------------------------
  virtual HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter,
                                                 DWORD flags) = 0;
  virtual BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) = 0;

  // --- Drives and storage (recorders seen as disks) ----------------------------------------
  virtual DWORD GetLogicalDrives() = 0;
  virtual UINT GetDriveTypeA(LPCSTR rootPath) = 0;
  virtual BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster,
                                 LPDWORD bytesPerSector, LPDWORD freeClusters,
                                 LPDWORD totalClusters) = 0;
  virtual BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller,
                                   PULARGE_INTEGER totalBytes, PULARGE_INTEGER freeBytes) = 0;
  // FindFirstFileA/FindClose: used to probe whether a drive answers.
  virtual HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) = 0;
  virtual BOOL FindClose(HANDLE find) = 0;
};

// The installed implementation; a failing stand-in when none is installed. Never null.
IHidSystem& HidSystem();

// Installs `system` (null removes it) and returns the one installed before.
IHidSystem* SetHidSystem(IHidSystem* system);

// The production implementation (link kvxusblb_hidsys_win): one-line forwards to Win32.
IHidSystem* Win32HidSystem();

// Installs an implementation for a scope and restores the previous one afterwards.
class ScopedHidSystem {
 public:
  explicit ScopedHidSystem(IHidSystem* system) : m_previous(SetHidSystem(system)) {}
  ~ScopedHidSystem() { SetHidSystem(m_previous); }
  ScopedHidSystem(const ScopedHidSystem&) = delete;
  ScopedHidSystem& operator=(const ScopedHidSystem&) = delete;

 private:
  IHidSystem* m_previous;
};

// ---- Helpers built on the seam --------------------------------------------------------------

// The break (released) and make (pressed) usages between two usage lists of `length` entries;
// zero entries are empty slots. Same contract as HidP_UsageListDifference, without the OS.
NTSTATUS UsageListDifference(const USAGE* previous, const USAGE* current, USAGE* breakList,
                             USAGE* makeList, ULONG length);

// Result of WaitWhileDeviceIsInstalling.
enum class DeviceInstallWait {
  Installed,    // the device has its first-install date: it is ready
  NotChecked,   // the system can't tell (older system, no device information): don't wait
  TimedOut,     // still no first-install date after the time limit
  Aborted,      // `abortEvent` was signalled
};

// Waits while a newly attached device is still being installed, i.e. while it has no
// first-install date yet, polling every `pollMs` for at most `timeoutMs`. The wait ends early
// when `abortEvent` (may be null) is signalled. Some systems never report the date; the time
// limit keeps such a device from stalling the search.
DeviceInstallWait WaitWhileDeviceIsInstalling(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                              DWORD timeoutMs, HANDLE abortEvent,
                                              DWORD pollMs = 250);

// The device interface class of disks, {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}.
extern const GUID kDiskInterfaceClassGuid;

// The first-install-date property key, {83da6326-97a6-4088-9453-a1923f573b29} 101.
extern const DEVPROPKEY kDeviceFirstInstallDateKey;

}  // namespace kvxusb
