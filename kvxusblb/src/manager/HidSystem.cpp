// The installed HID system, its failing stand-in and the helpers built on the seam.
#include "kvxusblb/HidSystem.h"

#include <algorithm>
#include <atomic>

#include "CommonLib/Log.h"

namespace kvxusb {

const GUID kDiskInterfaceClassGuid = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

const DEVPROPKEY kDeviceFirstInstallDateKey = {
    {0x83da6326, 0x97a6, 0x4088, {0x94, 0x53, 0xa1, 0x92, 0x3f, 0x57, 0x3b, 0x29}}, 101};

namespace {

// Stands in while no implementation is installed: every call fails as "not supported", so a
// forgotten installation shows up as failing devices, never as a crash.
class NotInstalledHidSystem final : public IHidSystem {
 public:
  HDEVINFO SetupDiGetClassDevsA(const GUID*, PCSTR, HWND, DWORD) override {
    return Fail<HDEVINFO>(INVALID_HANDLE_VALUE);
  }
  BOOL SetupDiEnumDeviceInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                   PSP_DEVICE_INTERFACE_DATA) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
                                        PSP_DEVINFO_DATA) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL SetupDiEnumDeviceInfo(HDEVINFO, DWORD, PSP_DEVINFO_DATA) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD,
                                         PDWORD) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL SetupDiGetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*,
                                 PBYTE, DWORD, PDWORD, DWORD) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO) override { return Fail<BOOL>(FALSE); }

  CONFIGRET CM_Get_Parent(PDEVINST, DEVINST, ULONG) override { return CR_CALL_NOT_IMPLEMENTED; }
  CONFIGRET CM_Get_Device_IDA(DEVINST, PCHAR, ULONG, ULONG) override {
    return CR_CALL_NOT_IMPLEMENTED;
  }

  HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) override {
    return Fail<HANDLE>(INVALID_HANDLE_VALUE);
  }
  BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED, LPDWORD, BOOL) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL CancelIo(HANDLE) override { return Fail<BOOL>(FALSE); }
  BOOL CancelIoEx(HANDLE, LPOVERLAPPED) override { return Fail<BOOL>(FALSE); }
  BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD,
                       LPOVERLAPPED) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL CloseHandle(HANDLE) override { return Fail<BOOL>(FALSE); }

  void HidD_GetHidGuid(LPGUID hidGuid) override {
    if (hidGuid != nullptr) *hidGuid = GUID{};
    ::SetLastError(ERROR_NOT_SUPPORTED);
  }
  BOOLEAN HidD_GetAttributes(HANDLE, PHIDD_ATTRIBUTES) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_GetPreparsedData(HANDLE, PHIDP_PREPARSED_DATA*) override {
    return Fail<BOOLEAN>(FALSE);
  }
  BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_GetSerialNumberString(HANDLE, PVOID, ULONG) override {
    return Fail<BOOLEAN>(FALSE);
  }
  BOOLEAN HidD_GetProductString(HANDLE, PVOID, ULONG) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_GetManufacturerString(HANDLE, PVOID, ULONG) override {
    return Fail<BOOLEAN>(FALSE);
  }
  BOOLEAN HidD_FlushQueue(HANDLE) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_GetFeature(HANDLE, PVOID, ULONG) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_SetFeature(HANDLE, PVOID, ULONG) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_GetInputReport(HANDLE, PVOID, ULONG) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_SetOutputReport(HANDLE, PVOID, ULONG) override { return Fail<BOOLEAN>(FALSE); }
  BOOLEAN HidD_SetNumInputBuffers(HANDLE, ULONG) override { return Fail<BOOLEAN>(FALSE); }

  NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA, PHIDP_CAPS) override { return kNotImplemented; }
  NTSTATUS HidP_GetButtonCaps(HIDP_REPORT_TYPE, PHIDP_BUTTON_CAPS, PUSHORT,
                              PHIDP_PREPARSED_DATA) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_GetSpecificButtonCaps(HIDP_REPORT_TYPE, USAGE, USHORT, USAGE, PHIDP_BUTTON_CAPS,
                                      PUSHORT, PHIDP_PREPARSED_DATA) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_GetValueCaps(HIDP_REPORT_TYPE, PHIDP_VALUE_CAPS, PUSHORT,
                             PHIDP_PREPARSED_DATA) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE, USAGE, USHORT, USAGE, PHIDP_VALUE_CAPS,
                                     PUSHORT, PHIDP_PREPARSED_DATA) override {
    return kNotImplemented;
  }
  ULONG HidP_MaxUsageListLength(HIDP_REPORT_TYPE, USAGE, PHIDP_PREPARSED_DATA) override {
    return 0;
  }
  NTSTATUS HidP_InitializeReportForID(HIDP_REPORT_TYPE, UCHAR, PHIDP_PREPARSED_DATA, PCHAR,
                                      ULONG) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_GetUsages(HIDP_REPORT_TYPE, USAGE, USHORT, PUSAGE, PULONG, PHIDP_PREPARSED_DATA,
                          PCHAR, ULONG) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_SetUsages(HIDP_REPORT_TYPE, USAGE, USHORT, PUSAGE, PULONG, PHIDP_PREPARSED_DATA,
                          PCHAR, ULONG) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_GetUsageValue(HIDP_REPORT_TYPE, USAGE, USHORT, USAGE, PULONG,
                              PHIDP_PREPARSED_DATA, PCHAR, ULONG) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_SetUsageValue(HIDP_REPORT_TYPE, USAGE, USHORT, USAGE, ULONG,
                              PHIDP_PREPARSED_DATA, PCHAR, ULONG) override {
    return kNotImplemented;
  }
  NTSTATUS HidP_UsageListDifference(PUSAGE previous, PUSAGE current, PUSAGE breakList,
                                    PUSAGE makeList, ULONG length) override {
    // Pure arithmetic: it needs no device, so it works without an installed system too.
    return UsageListDifference(previous, current, breakList, makeList, length);
  }

  HDEVNOTIFY RegisterDeviceNotificationA(HANDLE, LPVOID, DWORD) override {
    return Fail<HDEVNOTIFY>(nullptr);
  }
  BOOL UnregisterDeviceNotification(HDEVNOTIFY) override { return Fail<BOOL>(FALSE); }

  DWORD GetLogicalDrives() override { return Fail<DWORD>(0); }
  UINT GetDriveTypeA(LPCSTR) override { return Fail<UINT>(DRIVE_UNKNOWN); }
  BOOL GetDiskFreeSpaceA(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD) override {
    return Fail<BOOL>(FALSE);
  }
  BOOL GetDiskFreeSpaceExA(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER) override {
    return Fail<BOOL>(FALSE);
  }
  HANDLE FindFirstFileA(LPCSTR, LPWIN32_FIND_DATAA) override {
    return Fail<HANDLE>(INVALID_HANDLE_VALUE);
  }
  BOOL FindClose(HANDLE) override { return Fail<BOOL>(FALSE); }

 private:
  static constexpr NTSTATUS kNotImplemented = HIDP_STATUS_NOT_IMPLEMENTED;

  template <typename T>
  static T Fail(T value) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return value;
  }
};

NotInstalledHidSystem g_notInstalled;
std::atomic<IHidSystem*> g_installed{nullptr};

bool IsListed(const USAGE* list, ULONG length, USAGE usage) {
  for (ULONG i = 0; i < length; ++i) {
    if (list[i] == usage) return true;
  }
  return false;
}

// Entries of `from` that are not in `other`, without duplicates, zero-filled to `length`.
void ListMissing(const USAGE* from, const USAGE* other, USAGE* out, ULONG length) {
  ULONG count = 0;
  for (ULONG i = 0; i < length; ++i) {
    USAGE usage = from[i];
    if (usage == 0 || IsListed(other, length, usage) || IsListed(out, count, usage)) continue;
    out[count++] = usage;
  }
  for (ULONG i = count; i < length; ++i) out[i] = 0;
}

bool SystemReportsInstallDates() {
  // The first-install date exists from Windows 6.1 (service pack level included) on.
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 1;
  version.wServicePackMajor = 0;
  DWORDLONG condition = 0;
  condition = ::VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = ::VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition = ::VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return ::VerifyVersionInfoW(&version,
                              VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              condition) != FALSE;
}

}  // namespace

IHidSystem& HidSystem() {
  IHidSystem* installed = g_installed.load();
  return installed != nullptr ? *installed : g_notInstalled;
}

IHidSystem* SetHidSystem(IHidSystem* system) { return g_installed.exchange(system); }

NTSTATUS UsageListDifference(const USAGE* previous, const USAGE* current, USAGE* breakList,
                             USAGE* makeList, ULONG length) {
  if (length == 0) return HIDP_STATUS_SUCCESS;
  if (previous == nullptr || current == nullptr || breakList == nullptr || makeList == nullptr) {
    return HIDP_STATUS_NULL;
  }
  ListMissing(previous, current, breakList, length);
  ListMissing(current, previous, makeList, length);
  return HIDP_STATUS_SUCCESS;
}

DeviceInstallWait WaitWhileDeviceIsInstalling(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                              DWORD timeoutMs, HANDLE abortEvent,
                                              DWORD pollMs) {
  KVX_TRACE("kvxusb::WaitWhileDeviceIsInstalling");
  if (set == INVALID_HANDLE_VALUE || set == nullptr || deviceInfo == nullptr ||
      !SystemReportsInstallDates()) {
    return DeviceInstallWait::NotChecked;
  }
  const ULONGLONG start = ::GetTickCount64();
  bool loggedWait = false;
  for (;;) {
    DEVPROPTYPE type = 0;
    DWORD required = 0;
    BOOL ok = HidSystem().SetupDiGetDevicePropertyW(set, deviceInfo, &kDeviceFirstInstallDateKey,
                                                    &type, nullptr, 0, &required, 0);
    DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (ok || error == ERROR_INSUFFICIENT_BUFFER) return DeviceInstallWait::Installed;
    // Only a missing property means "not installed yet"; any other answer (the device went
    // away, the query is not supported) can't improve by waiting.
    if (error != ERROR_NOT_FOUND) {
      KVX_LOG_ERROR_CODE(error, "SetupDiGetDevicePropertyW(first install date)");
      return DeviceInstallWait::NotChecked;
    }
    ULONGLONG elapsed = ::GetTickCount64() - start;
    if (elapsed >= timeoutMs) {
      KVX_LOG_ERROR_CODE(timeoutMs, "device installation did not finish in time (ms)");
      return DeviceInstallWait::TimedOut;
    }
    if (!loggedWait) {
      KVX_LOG_INFO("waiting for the device installation to finish");
      loggedWait = true;
    }
    DWORD pause = static_cast<DWORD>(std::min<ULONGLONG>(pollMs, timeoutMs - elapsed));
    if (abortEvent != nullptr) {
      if (::WaitForSingleObject(abortEvent, pause) == WAIT_OBJECT_0) {
        KVX_LOG_INFO("waiting for the device installation aborted");
        return DeviceInstallWait::Aborted;
      }
    } else {
      ::Sleep(pause);
    }
  }
}

}  // namespace kvxusb
