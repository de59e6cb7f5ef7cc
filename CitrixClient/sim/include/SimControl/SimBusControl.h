// The control interface of the simulated-bus build of the plug-in (bin/sim/XKVXNC2.DLL).
//
// That build is the plug-in with its devices on a simulated HID bus instead of the system's HID
// class driver; the production build has none of this. A host (the engine host's script
// commands, the end-to-end tests) plugs and unplugs simulated devices and makes them send input
// reports through the plain C functions the DLL exports under the names below.
//
// SimBusControl finds them in a loaded module; Available() is false for the production DLL.
//
// Threads: every function may be called from any thread, as long as the DLL stays loaded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

extern "C" {

// A simulated button device: `buttonCount` button usages (1..buttonCount) in the input report
// from byte 1 on, one 8-bit output value.
struct KvxSimButtonDevice {
  uint32_t size;  // sizeof(KvxSimButtonDevice)
  uint16_t vendorId;
  uint16_t productId;
  uint16_t versionNumber;
  uint16_t buttonCount;     // 1..32
  uint16_t inputLength;     // report bytes with the report id; 0: just enough for the buttons
  uint16_t outputLength;    // 0: 2
  wchar_t serialNumber[64];  // NUL-terminated; may be empty
};

// Attaches the device and announces it to the plug-in; the device's number, or -1 when the
// description is refused.
typedef int32_t(__cdecl* KvxSimPlugFn)(const KvxSimButtonDevice* device);
// Detaches a device and announces its removal; 1, or 0 for an unknown or absent device.
typedef int32_t(__cdecl* KvxSimUnplugFn)(int32_t device);
// Sends one input report (report id in byte 0); 1, or 0 when the device is absent or the report
// is longer than the device's input report.
typedef int32_t(__cdecl* KvxSimReportFn)(int32_t device, const uint8_t* report, uint32_t length);

}  // extern "C"

inline constexpr char kKvxSimPlugExport[] = "KvxSimPlug";
inline constexpr char kKvxSimUnplugExport[] = "KvxSimUnplug";
inline constexpr char kKvxSimReportExport[] = "KvxSimReport";

// The exports of a loaded plug-in module.
class SimBusControl {
 public:
  explicit SimBusControl(HMODULE module) {
    if (module == nullptr) return;
    m_plug = reinterpret_cast<KvxSimPlugFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kKvxSimPlugExport)));
    m_unplug = reinterpret_cast<KvxSimUnplugFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kKvxSimUnplugExport)));
    m_report = reinterpret_cast<KvxSimReportFn>(
        reinterpret_cast<void*>(GetProcAddress(module, kKvxSimReportExport)));
  }

  bool Available() const { return m_plug && m_unplug && m_report; }

  // A button device of `vendorId`/`productId`; -1 when refused or unavailable.
  int32_t Plug(uint16_t vendorId, uint16_t productId, uint16_t buttonCount,
               const std::wstring& serialNumber = std::wstring()) const {
    if (!Available()) return -1;
    KvxSimButtonDevice device = {};
    device.size = sizeof(device);
    device.vendorId = vendorId;
    device.productId = productId;
    device.versionNumber = 0x0100;
    device.buttonCount = buttonCount;
    wcsncpy(device.serialNumber, serialNumber.c_str(), 63);
    return m_plug(&device);
  }
  bool Unplug(int32_t device) const { return Available() && m_unplug(device) != 0; }
  bool Report(int32_t device, const std::vector<uint8_t>& report) const {
    return Available() &&
           m_report(device, report.data(), static_cast<uint32_t>(report.size())) != 0;
  }

 private:
  KvxSimPlugFn m_plug = nullptr;
  KvxSimUnplugFn m_unplug = nullptr;
  KvxSimReportFn m_report = nullptr;
};
