// The production HID system: one-line forwards to Win32.
#include "kvxusblb/HidSystem.h"

namespace kvxusb {
namespace {

class Win32System final : public IHidSystem {
 public:
  HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                DWORD flags) override {
    return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
  }
  BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                   const GUID* interfaceClass, DWORD index,
                                   PSP_DEVICE_INTERFACE_DATA interfaceData) override {
    return ::SetupDiEnumDeviceInterfaces(set, deviceInfo, interfaceClass, index, interfaceData);
  }
  BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                        DWORD detailSize, PDWORD requiredSize,
                                        PSP_DEVINFO_DATA deviceInfo) override {
    return ::SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, detailSize,
                                              requiredSize, deviceInfo);
  }
  BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA deviceInfo) override {
    return ::SetupDiEnumDeviceInfo(set, index, deviceInfo);
  }
  BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                         DWORD property, PDWORD propertyRegType, PBYTE buffer,
                                         DWORD bufferSize, PDWORD requiredSize) override {
    return ::SetupDiGetDeviceRegistryPropertyA(set, deviceInfo, property, propertyRegType,
                                               buffer, bufferSize, requiredSize);
  }
  BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                 const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer,
                                 DWORD bufferSize, PDWORD requiredSize, DWORD flags) override {
    return ::SetupDiGetDevicePropertyW(set, deviceInfo, key, type, buffer, bufferSize,
                                       requiredSize, flags);
  }
  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override {
    return ::SetupDiDestroyDeviceInfoList(set);
  }

  CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) override {
    return ::CM_Get_Parent(parent, devInst, flags);
  }
  CONFIGRET CM_Get_Device_IDA(DEVINST devInst, PCHAR buffer, ULONG bufferLength,
                              ULONG flags) override {
    return ::CM_Get_Device_IDA(devInst, buffer, bufferLength, flags);
  }

  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                     DWORD disposition, DWORD flags, HANDLE templateFile) override {
    return ::CreateFileA(path, access, shareMode, security, disposition, flags, templateFile);
  }
  BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                LPOVERLAPPED overlapped) override {
    return ::ReadFile(file, buffer, toRead, read, overlapped);
  }
  BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                 LPOVERLAPPED overlapped) override {
    return ::WriteFile(file, buffer, toWrite, written, overlapped);
  }
  BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred,
                           BOOL wait) override {
    return ::GetOverlappedResult(file, overlapped, transferred, wait);
  }
  BOOL CancelIo(HANDLE file) override { return ::CancelIo(file); }
  BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) override {
    return ::CancelIoEx(file, overlapped);
  }
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize,
                       LPVOID outBuffer, DWORD outSize, LPDWORD returned,
                       LPOVERLAPPED overlapped) override {
    return ::DeviceIoControl(device, code, inBuffer, inSize, outBuffer, outSize, returned,
                             overlapped);
  }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }

  void HidD_GetHidGuid(LPGUID hidGuid) override { ::HidD_GetHidGuid(hidGuid); }
  BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) override {
    return ::HidD_GetAttributes(device, attributes);
  }
  BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed) override {
    return ::HidD_GetPreparsedData(device, preparsed);
  }
  BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed) override {
    return ::HidD_FreePreparsedData(preparsed);
  }
  BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG bufferLength) override {
    return ::HidD_GetSerialNumberString(device, buffer, bufferLength);
  }
  BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG bufferLength) override {
    return ::HidD_GetProductString(device, buffer, bufferLength);
  }
  BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG bufferLength) override {
    return ::HidD_GetManufacturerString(device, buffer, bufferLength);
  }
  BOOLEAN HidD_FlushQueue(HANDLE device) override { return ::HidD_FlushQueue(device); }
  BOOLEAN HidD_GetFeature(HANDLE device, PVOID report, ULONG reportLength) override {
    return ::HidD_GetFeature(device, report, reportLength);
  }
  BOOLEAN HidD_SetFeature(HANDLE device, PVOID report, ULONG reportLength) override {
    return ::HidD_SetFeature(device, report, reportLength);
  }
  BOOLEAN HidD_GetInputReport(HANDLE device, PVOID report, ULONG reportLength) override {
    return ::HidD_GetInputReport(device, report, reportLength);
  }
  BOOLEAN HidD_SetOutputReport(HANDLE device, PVOID report, ULONG reportLength) override {
    return ::HidD_SetOutputReport(device, report, reportLength);
  }
  BOOLEAN HidD_SetNumInputBuffers(HANDLE device, ULONG numberBuffers) override {
    return ::HidD_SetNumInputBuffers(device, numberBuffers);
  }

  NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps) override {
    return ::HidP_GetCaps(preparsed, caps);
  }
  NTSTATUS HidP_GetButtonCaps(HIDP_REPORT_TYPE type, PHIDP_BUTTON_CAPS caps, PUSHORT length,
                              PHIDP_PREPARSED_DATA preparsed) override {
    return ::HidP_GetButtonCaps(type, caps, length, preparsed);
  }
  NTSTATUS HidP_GetSpecificButtonCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                      USHORT linkCollection, USAGE usage, PHIDP_BUTTON_CAPS caps,
                                      PUSHORT length, PHIDP_PREPARSED_DATA preparsed) override {
    return ::HidP_GetSpecificButtonCaps(type, usagePage, linkCollection, usage, caps, length,
                                        preparsed);
  }
  NTSTATUS HidP_GetValueCaps(HIDP_REPORT_TYPE type, PHIDP_VALUE_CAPS caps, PUSHORT length,
                             PHIDP_PREPARSED_DATA preparsed) override {
    return ::HidP_GetValueCaps(type, caps, length, preparsed);
  }
  NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE type, USAGE usagePage,
                                     USHORT linkCollection, USAGE usage, PHIDP_VALUE_CAPS caps,
                                     PUSHORT length, PHIDP_PREPARSED_DATA preparsed) override {
    return ::HidP_GetSpecificValueCaps(type, usagePage, linkCollection, usage, caps, length,
                                       preparsed);
  }
  ULONG HidP_MaxUsageListLength(HIDP_REPORT_TYPE type, USAGE usagePage,
                                PHIDP_PREPARSED_DATA preparsed) override {
    return ::HidP_MaxUsageListLength(type, usagePage, preparsed);
  }
  NTSTATUS HidP_InitializeReportForID(HIDP_REPORT_TYPE type, UCHAR reportId,
                                      PHIDP_PREPARSED_DATA preparsed, PCHAR report,
                                      ULONG reportLength) override {
    return ::HidP_InitializeReportForID(type, reportId, preparsed, report, reportLength);
  }
  NTSTATUS HidP_GetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                          PUSAGE usageList, PULONG usageLength, PHIDP_PREPARSED_DATA preparsed,
                          PCHAR report, ULONG reportLength) override {
    return ::HidP_GetUsages(type, usagePage, linkCollection, usageList, usageLength, preparsed,
                            report, reportLength);
  }
  NTSTATUS HidP_SetUsages(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                          PUSAGE usageList, PULONG usageLength, PHIDP_PREPARSED_DATA preparsed,
                          PCHAR report, ULONG reportLength) override {
    return ::HidP_SetUsages(type, usagePage, linkCollection, usageList, usageLength, preparsed,
                            report, reportLength);
  }
  NTSTATUS HidP_GetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                              USAGE usage, PULONG value, PHIDP_PREPARSED_DATA preparsed,
                              PCHAR report, ULONG reportLength) override {
    return ::HidP_GetUsageValue(type, usagePage, linkCollection, usage, value, preparsed, report,
                                reportLength);
  }
  NTSTATUS HidP_SetUsageValue(HIDP_REPORT_TYPE type, USAGE usagePage, USHORT linkCollection,
                              USAGE usage, ULONG value, PHIDP_PREPARSED_DATA preparsed,
                              PCHAR report, ULONG reportLength) override {
    return ::HidP_SetUsageValue(type, usagePage, linkCollection, usage, value, preparsed, report,
                                reportLength);
  }
  NTSTATUS HidP_UsageListDifference(PUSAGE previous, PUSAGE current, PUSAGE breakList,
                                    PUSAGE makeList, ULONG length) override {
    return ::HidP_UsageListDifference(previous, current, breakList, makeList, length);
  }

  HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) override {
    return ::RegisterDeviceNotificationA(recipient, filter, flags);
  }
  BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) override {
    return ::UnregisterDeviceNotification(notification);
  }

  DWORD GetLogicalDrives() override { return ::GetLogicalDrives(); }
  UINT GetDriveTypeA(LPCSTR rootPath) override { return ::GetDriveTypeA(rootPath); }
  BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                         LPDWORD freeClusters, LPDWORD totalClusters) override {
    return ::GetDiskFreeSpaceA(rootPath, sectorsPerCluster, bytesPerSector, freeClusters,
                               totalClusters);
  }
  BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller,
                           PULARGE_INTEGER totalBytes, PULARGE_INTEGER freeBytes) override {
    return ::GetDiskFreeSpaceExA(directory, freeToCaller, totalBytes, freeBytes);
  }
  HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) override {
    return ::FindFirstFileA(pattern, data);
  }
  BOOL FindClose(HANDLE find) override { return ::FindClose(find); }
};

}  // namespace

IHidSystem* Win32HidSystem() {
  static Win32System system;
  return &system;
}

}  // namespace kvxusb
