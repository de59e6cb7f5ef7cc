// The simulated HID bus: an IHidSystem whose devices live in the test process.
//
// Tests (and the simulated-bus build of the plug-in) describe devices, plug and unplug them,
// push input reports, read the output and feature reports written, script answers to command
// reports and inject faults. Everything around the devices stays real: windows, threads,
// events, the registry. In particular
//   - every open is a real, unique kernel handle (an unnamed event), so code keyed by handle
//     behaves as with real devices;
//   - an overlapped read completes by filling the caller's buffer and OVERLAPPED and setting its
//     event for real, so waits, cancels and GetOverlappedResult behave as with the HID driver;
//   - plugging, unplugging, suspending and resuming send the WM_DEVICECHANGE and
//     WM_POWERBROADCAST messages Windows sends to the windows registered for notifications.
//
// Each open handle has its own input queue (like the HID class driver's ring buffer, oldest
// report dropped when full); an input report goes to every handle opened for reading.
//
// Report bytes always include the report id in byte 0, as ReadFile/WriteFile see them.
//
// Threads: every member may be called from any thread. Notifications are delivered with no
// bus lock held. The bus must outlive every thread that calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvxusblb/HidSystem.h"

namespace simbus {

using Bytes = std::vector<uint8_t>;

// One range of button usages in a report, one bit per usage: usage u is bit
// (bitOffset + u - usageMin) of the report, counted from bit 0 of byte 0 (the report id).
struct SimButtonField {
  USAGE usagePage = 0x09;  // buttons
  USAGE usageMin = 1;
  USAGE usageMax = 8;
  UCHAR reportId = 0;
  USHORT linkCollection = 0;
  USHORT bitOffset = 8;  // byte 1
};

// One value usage in a report: bitSize bits from bitOffset, little-endian.
struct SimValueField {
  USAGE usagePage = 0xFFA0;
  USAGE usage = 1;
  UCHAR reportId = 0;
  USHORT linkCollection = 0;
  USHORT bitOffset = 8;
  USHORT bitSize = 8;
  LONG logicalMin = 0;
  LONG logicalMax = 255;
};

// The top-level collection of one HID interface.
struct SimHidCaps {
  USAGE usagePage = 0xFFA0;
  USAGE usage = 1;
  USHORT inputReportByteLength = 0;
  USHORT outputReportByteLength = 0;
  USHORT featureReportByteLength = 0;
  std::vector<SimButtonField> inputButtons, outputButtons, featureButtons;
  std::vector<SimValueField> inputValues, outputValues, featureValues;
};

// One input report the device sends, `delayMs` after the step before it (or after the write
// that triggered the answer).
struct SimStep {
  DWORD delayMs = 0;
  Bytes report;
};

// A device's own answer to a written output report (report id included): the steps to send,
// none for no answer. It runs with the bus's lock held, so it must not call the bus.
using Responder = std::function<std::vector<SimStep>(const Bytes& written)>;

// One HID interface (what Windows enumerates as one device interface).
struct SimDeviceSpec {
  USHORT vendorId = 0x0911;
  USHORT productId = 0;
  USHORT versionNumber = 0x0100;
  SimHidCaps caps;
  std::wstring serialNumber;
  std::wstring productString;
  std::wstring manufacturerString;
  // Device interface path; empty: one is made from the ids and a running number.
  std::string path;
  // Device id of the composite USB device the interface belongs to. Interfaces with the same
  // id are collections of one physical device (same grandparent in the device tree); empty: a
  // composite device of its own.
  std::string compositeId;
  // False while the system still installs the device (no first-install date yet).
  bool installed = true;
  // Size of each handle's input queue.
  size_t inputQueueLength = 32;
  // Answers the output reports no scripted answer took (see OnOutputReport); empty: none.
  // Given here, it answers from the first write on, even one made while the arrival is handled.
  Responder responder;
};

// One disk of a USB mass-storage interface and the volume on it (recorders seen as disks).
//
// The disk is a device node of its own ("USBSTOR" enumerator) in the disk interface class, below
// a USB interface of its composite device; a HID interface described with the same compositeId
// is a collection of the same physical device. Its volume, when it has a drive letter, is
// answered by the drive queries (logical drives, drive type, free space, file probes) and by the
// storage queries on "\\.\X:" handles. File probes go to the backing folder; a test that wants
// the ordinary file system to see the drive too maps the letter to that folder in the Wine prefix
// ($WINEPREFIX/dosdevices/x: -> folder).
struct SimDiskSpec {
  // SCSI inquiry identification, blank-filled to 8, 16 and 4 characters.
  std::string vendor = "CORVANE";
  std::string product = "ORVELLO";
  std::string revision = "0200";
  // USB ids of the composite device made for a disk without compositeId.
  USHORT vendorId = 0x0911;
  USHORT productId = 0;
  // Disk interface path; empty: "\\?\usbstor#disk&ven_<vendor>&prod_<product>&rev_<revision>#
  // <serial>&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", lower case, blanks as underscores.
  std::string path;
  std::string serial;       // empty: a running number
  std::string compositeId;  // as SimDeviceSpec::compositeId
  // Drive letter of the volume ('A'..'Z'); 0: no volume mounted (yet).
  char driveLetter = 0;
  bool removable = true;    // drive type removable, else fixed
  long diskNumber = -1;     // -1: the next free running number
  std::string folder;       // Windows path of the folder holding the volume's files; empty: none
  // False: the file system of the volume does not answer (free space, file look-ups fail with
  // ERROR_NOT_READY); the storage queries still do, as for a drive without its medium.
  bool ready = true;
  ULONGLONG freeBytes = 1ull << 30;
  ULONGLONG totalBytes = 4ull << 30;
  bool installed = true;    // as SimDeviceSpec::installed
};

// Decides whether a written output report triggers a scripted answer.
using ReportMatcher = std::function<bool(const Bytes& written)>;
// Matches reports that begin with `prefix` (report id included).
ReportMatcher MatchPrefix(Bytes prefix);
// Matches every report.
ReportMatcher MatchAny();

// How the device reacts to CancelIoEx/CancelIo on a pending read or write.
enum class CancelMode {
  Immediate,  // the I/O completes at once with ERROR_OPERATION_ABORTED
  Delayed,    // it completes so, but only after the delay given to SetCancelMode
  Ignored,    // the cancel is accepted but the I/O stays pending (data, unplug or close end it)
};

// How plug/unplug/suspend/resume messages reach the registered windows.
enum class Delivery {
  Send,  // SendMessageTimeout: the call returns after the windows handled them (default)
  Post,  // sent in order from a thread of the bus: the call returns at once
};

// Not final: a benchmark derives from it to time single calls of the code under test.
class SimHidBus : public kvxusb::IHidSystem {
 public:
  using DeviceId = int;

  SimHidBus();
  ~SimHidBus() override;
  SimHidBus(const SimHidBus&) = delete;
  SimHidBus& operator=(const SimHidBus&) = delete;

  // ---- Devices ------------------------------------------------------------------------------
  // Attaches a device that is already present (no arrival message): devices at start-up.
  DeviceId AddDevice(const SimDeviceSpec& spec);
  // Attaches a new device and sends the arrival message.
  DeviceId Plug(const SimDeviceSpec& spec);
  // Attaches a removed device again under its path (its old handles stay dead), with arrival.
  void Replug(DeviceId device);
  // Detaches a device: pending I/O completes with ERROR_DEVICE_NOT_CONNECTED, later calls on
  // its handles fail so, opens fail with ERROR_FILE_NOT_FOUND; handle and interface removal
  // messages are sent.
  void Unplug(DeviceId device);
  // The system goes to sleep / wakes (PBT_APMSUSPEND; PBT_APMRESUMEAUTOMATIC, followed by
  // PBT_APMRESUMESUSPEND when a user is present). Devices stay attached.
  void Suspend();
  void Resume(bool userPresent = true);
  // Ends the installation of a device plugged with installed = false (or starts it again).
  void SetInstalled(DeviceId device, bool installed);
  void SetDelivery(Delivery delivery);

  // ---- Disks and drive letters (see SimDiskSpec) ----------------------------------------------
  // Attaches a disk that is already present / a new one with the disk interface arrival.
  // Unplug, Replug, SetInstalled, FailOpen, Path, DevInst and IsPresent take disks as well;
  // FailOpen covers the opens of the interface path and of the volume.
  DeviceId AddDisk(const SimDiskSpec& spec);
  DeviceId PlugDisk(const SimDiskSpec& spec);
  // Mounts the disk's volume under `letter` (0: dismounts it). False when another present disk
  // has that letter or `letter` is not a letter.
  bool SetDriveLetter(DeviceId disk, char letter);
  void SetDriveReady(DeviceId disk, bool ready);
  void SetFreeSpace(DeviceId disk, ULONGLONG freeBytes, ULONGLONG totalBytes);
  // The next `count` storage queries (IOCTL_STORAGE_*) on the disk's handles fail with `error`.
  void FailStorageQuery(DeviceId disk, DWORD error, int count = 1);
  char DriveLetter(DeviceId disk) const;
  long DiskNumber(DeviceId disk) const;
  // Storage queries answered so far (all disks).
  int StorageQueryCount() const;

  std::string Path(DeviceId device) const;
  DEVINST DevInst(DeviceId device) const;
  bool IsPresent(DeviceId device) const;

  // ---- Input ----------------------------------------------------------------------------------
  // Sends an input report to every handle open for reading; false (nothing sent) when the
  // device is absent or the report is longer than InputReportByteLength (shorter ones are
  // padded with zeros).
  bool PushInputReport(DeviceId device, const Bytes& report);
  // The same after `delayMs`, from the bus's own thread.
  void PushInputReportAfter(DeviceId device, DWORD delayMs, const Bytes& report);
  // What HidD_GetInputReport / HidD_GetFeature return for the report id in byte 0.
  void SetInputReport(DeviceId device, const Bytes& report);
  void SetFeatureReport(DeviceId device, const Bytes& report);

  // ---- Output ---------------------------------------------------------------------------------
  // Output reports written (WriteFile and HidD_SetOutputReport), oldest first.
  std::vector<Bytes> WrittenReports(DeviceId device) const;
  std::vector<Bytes> TakeWrittenReports(DeviceId device);
  // Waits until at least `count` output reports have been written; false on time-out.
  bool WaitForWrittenReports(DeviceId device, size_t count, DWORD timeoutMs) const;
  // Feature reports set with HidD_SetFeature, oldest first.
  std::vector<Bytes> FeatureReportsSet(DeviceId device) const;

  // ---- Scripted answers -------------------------------------------------------------------------
  // When a written output report matches, the steps are sent as input reports. `times` is how
  // often the rule answers (-1: always). Rules are tried in the order they were added; the
  // first that matches answers. An empty step list is a device that never answers.
  void OnOutputReport(DeviceId device, ReportMatcher matcher, std::vector<SimStep> answer,
                      int times = -1);
  // The device's responder (replacing the one it had; empty: none): asked for the answer to
  // every written output report that no scripted rule took, so scripted answers override it.
  void OnOutputReport(DeviceId device, Responder responder);
  // Removes the scripted answers; the responder stays.
  void ClearAnswers(DeviceId device);

  // ---- Faults -------------------------------------------------------------------------------------
  // The next `count` CreateFileA calls on the device's path fail with `error`.
  void FailOpen(DeviceId device, DWORD error, int count = 1);
  // The next `count` ReadFile calls fail at once with `error`.
  void FailNextRead(DeviceId device, DWORD error, int count = 1);
  // Every read pending on the device completes now with `error` (31 general failure, 1167 not
  // connected, 995 aborted as by a cancel from elsewhere).
  void CompletePendingReads(DeviceId device, DWORD error);
  // The next `count` WriteFile calls fail at once with `error`.
  void FailNextWrite(DeviceId device, DWORD error, int count = 1);
  // The next `count` WriteFile calls report only `bytes` written (the report is not delivered).
  void ShortNextWrite(DeviceId device, DWORD bytes, int count = 1);
  // The next `count` input reports the device sends arrive cut to their first `bytes` bytes:
  // the read that takes one completes with fewer bytes than the input report length.
  void ShortNextRead(DeviceId device, DWORD bytes, int count = 1);
  // While set, writes do not complete until cancelled, the device is unplugged or the handle
  // is closed.
  void StallWrites(DeviceId device, bool stall);
  void SetCancelMode(DeviceId device, CancelMode mode, DWORD delayMs = 0);

  // ---- Observation -------------------------------------------------------------------------------
  int OpenHandleCount(DeviceId device) const;   // open handles of the device
  int PendingReadCount(DeviceId device) const;  // reads waiting for a report
  int OpenHandleCount() const;                  // all open handles of the bus
  int LivePreparsedDataCount() const;           // preparsed data not yet freed
  int LiveDeviceInfoSetCount() const;           // SetupDi sets not yet destroyed
  int NotificationRegistrationCount() const;    // device notifications not yet unregistered
  int CancelRequestCount(DeviceId device) const;  // CancelIo/CancelIoEx calls that hit the device

  // ---- IHidSystem -----------------------------------------------------------------------------
  HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                DWORD flags) override;
  BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                   const GUID* interfaceClass, DWORD index,
                                   PSP_DEVICE_INTERFACE_DATA interfaceData) override;
  BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                        DWORD detailSize, PDWORD requiredSize,
                                        PSP_DEVINFO_DATA deviceInfo) override;
  BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA deviceInfo) override;
  BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                         DWORD property, PDWORD propertyRegType, PBYTE buffer,
                                         DWORD bufferSize, PDWORD requiredSize) override;
  BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                 const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                                 DWORD bufferSize, PDWORD requiredSize, DWORD flags) override;
  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override;

  CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) override;
  CONFIGRET CM_Get_Device_IDA(DEVINST devInst, PCHAR buffer, ULONG bufferLength,
                              ULONG flags) override;

  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile) override;
  BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                LPOVERLAPPED overlapped) override;
  BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                 LPOVERLAPPED overlapped) override;
  BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                           BOOL wait) override;
  BOOL CancelIo(HANDLE file) override;
  BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) override;
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize,
                       LPVOID outBuffer, DWORD outSize, LPDWORD returned,
                       LPOVERLAPPED overlapped) override;
  BOOL CloseHandle(HANDLE handle) override;

  void HidD_GetHidGuid(LPGUID hidGuid) override;
  BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) override;
  BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed) override;
  BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed) override;
  BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG bufferLength) override;
  BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG bufferLength) override;
  BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG bufferLength) override;
  BOOLEAN HidD_FlushQueue(HANDLE device) override;
  BOOLEAN HidD_GetFeature(HANDLE device, PVOID report, ULONG reportLength) override;
  BOOLEAN HidD_SetFeature(HANDLE device, PVOID report, ULONG reportLength) override;
  BOOLEAN HidD_GetInputReport(HANDLE device, PVOID report, ULONG reportLength) override;
  BOOLEAN HidD_SetOutputReport(HANDLE device, PVOID report, ULONG reportLength) override;
  BOOLEAN HidD_SetNumInputBuffers(HANDLE device, ULONG numberBuffers) override;

  NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps) override;
  NTSTATUS HidP_GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps, PUSHORT length,
                              PHIDP_PREPARSED_DATA preparsed) override;
  NTSTATUS HidP_GetSpecificButtonCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                      USHORT linkCollection, USAGE usage, PHIDP_BUTTON_CAPS caps,
                                      PUSHORT length, PHIDP_PREPARSED_DATA preparsed) override;
  NTSTATUS HidP_GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps, PUSHORT length,
                             PHIDP_PREPARSED_DATA preparsed) override;
  NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                     USHORT linkCollection, USAGE usage, PHIDP_VALUE_CAPS caps,
                                     PUSHORT length, PHIDP_PREPARSED_DATA preparsed) override;
  ULONG HidP_MaxUsageListLength(HIDP_REPORT_TYPE type, USAGE usagePage,
                                PHIDP_PREPARSED_DATA preparsed) override;
  NTSTATUS HidP_InitializeReportForID(HIDP_REPORT_TYPE type, UCHAR reportId,
                                      PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                      ULONG reportLength) override;
  NTSTATUS HidP_GetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                          PUSAGE usageList, PULONG usageLength, PHIDP_PREPARSED_DATA preparsed,
                          PCHAR report, ULONG reportLength) override;
  NTSTATUS HidP_SetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                          PUSAGE usageList, PULONG usageLength, PHIDP_PREPARSED_DATA preparsed,
                          PCHAR report, ULONG reportLength) override;
  NTSTATUS HidP_GetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                              USAGE usage, PULONG value, PHIDP_PREPARSED_DATA preparsed,
                              PCHAR report, ULONG reportLength) override;
  NTSTATUS HidP_SetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                              USAGE usage, ULONG value, PHIDP_PREPARSED_DATA preparsed,
                              PCHAR report, ULONG reportLength) override;
  NTSTATUS HidP_UsageListDifference(PUSAGE previous, PUSAGE current, PUSAGE breakList,
                                    PUSAGE makeList, ULONG length) override;

  HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) override;
  BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) override;

  // Only the volumes of simulated disks exist: every other drive is absent.
  DWORD GetLogicalDrives() override;
  UINT GetDriveTypeA(LPCSTR rootPath) override;
  BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                         LPDWORD freeClusters, LPDWORD totalClusters) override;
  BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller,
                           PULARGE_INTEGER totalBytes, PULARGE_INTEGER freeBytes) override;
  HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) override;
  BOOL FindClose(HANDLE find) override;

  struct State;  // the bus's devices, handles and schedule (SimHidBusState.h)

 private:
  std::unique_ptr<State> m_state;
};

// ---- Ready-made device descriptions ----------------------------------------------------------

// A vendor-collection (usage page 0xFFA0, usage 1) command channel with input and output reports
// of the given lengths (report id included), one 8-bit output value and one input value.
SimDeviceSpec CommandChannelDevice(USHORT vendorId, USHORT productId, USHORT inputLength,
                                   USHORT outputLength);
// A button device: `buttonCount` button usages from byte 1 of a `inputLength`-byte input
// report, and an output report of `outputLength` bytes holding one 8-bit value at byte 1
// (0: none).
SimDeviceSpec ButtonDevice(USHORT vendorId, USHORT productId, USHORT buttonCount,
                           USHORT inputLength, USHORT outputLength);

}  // namespace simbus
