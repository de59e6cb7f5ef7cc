// The control interface of the simulated-bus build of the plug-in (bin/sim/XKVXNC2.DLL).
//
// That build is the plug-in with its devices on a simulated HID bus instead of the system's HID
// class driver; the production build has none of this. A host (the engine host's script
// commands, the end-to-end tests) plugs and unplugs simulated devices, makes them send input
// reports, scripts their answers and faults and reads what the plug-in wrote to them, through
// the plain C functions the DLL exports under the names below.
//
// SimBusControl finds them in a loaded module; Available() is false for the production DLL.
//
// Threads: every function may be called from any thread, as long as the DLL stays loaded.
#pragma once

#include <windows.h>

#include <algorithm>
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

// What a plugged device is made of.
enum KvxSimKind : int32_t {
  kKvxSimButtons = 0,   // one button collection (hand microphones, foot switches, boxes)
  kKvxSimRecorder = 1,  // a first-generation recorder: its button collection (16 button caps)
                        // and its command collection (8 button caps), one composite device
  kKvxSimOlympus = 2,   // the other maker's DS recorder or foot switch (vendor 0x07B4 whatever
                        // vendorId says): a consumer collection with output, bytes 1..3
  kKvxSimRm = 3,        // the other maker's RM microphone (vendor 0x07B4): 64-byte reports,
                        // answering its name and serial queries; the serial is serialNumber's
};

// Attaches a device of `kind`; `device` gives the ids and the serial (a recorder takes 16
// buttons and its own report lengths, whatever buttonCount and the lengths say). The number
// of the device, or -1 when refused.
typedef int32_t(__cdecl* KvxSimPlugKindFn)(int32_t kind, const KvxSimButtonDevice* device);

// Attaches a nine-byte command microphone described by `words`: the plug command's words from
// PRODUCT on, "as=ci" among them (PRODUCT as=ci [vendor=] [version=] [serial=] [model=]
// [fw=M.m] [flags=] [status=a,b,c,d] [reports=65]). It answers the command protocol as its
// model does. With "as=desk" instead it is a desk microphone (SimBus/SimDeskMicrophone.h), with
// "as=tla" a wireless microphone (SimBus/SimTlaMicrophone.h), "as=krt3" a command-collection
// recorder (SimBus/SimCommandRecorder.h) whose disk the drive exports can attach. The number of
// the device, or -1 with a one-line reason in `error` (NUL-terminated, cut to `errorCapacity`
// bytes).
typedef int32_t(__cdecl* KvxSimPlugMicrophoneFn)(const char* words, char* error,
                                                 uint32_t errorCapacity);

// A scripted answer of the device: when an output report beginning with `prefix` is written,
// the `count` reports (lengths[i] bytes at reports[i]) are sent, the first `delayMs` after the
// write and each further one `everyMs` after the one before. `times`: how often (-1 always).
// No reports: the device does not answer such a write. Tried before the device's own model, in
// the order added. 1, or 0 for an unknown device or bad arguments.
typedef int32_t(__cdecl* KvxSimAnswerFn)(int32_t device, const uint8_t* prefix,
                                         uint32_t prefixLength, const uint8_t* const* reports,
                                         const uint32_t* lengths, uint32_t count, int32_t times,
                                         uint32_t delayMs, uint32_t everyMs);

// Faults the next `count` calls of one kind fail with: opens, reads and writes with the error
// `value`, short writes with `value` bytes written. Opens fault every collection of the device;
// reads the collection that sends its input reports; writes the one its commands go to.
enum KvxSimFaultKind : int32_t {
  kKvxSimFaultOpen = 0,
  kKvxSimFaultRead = 1,
  kKvxSimFaultWrite = 2,
  kKvxSimFaultShortRead = 3,
  kKvxSimFaultShortWrite = 4,
};
// Short reads cut the next `count` input reports the device sends to `value` bytes.
// 1; 0 for an unknown or absent device; -1 when the bus has no such fault.
typedef int32_t(__cdecl* KvxSimFaultFn)(int32_t device, int32_t kind, uint32_t value,
                                        int32_t count);

// Takes the oldest output report written to the device's command collection and not taken
// yet: its length (its first min(length, capacity) bytes are copied to `buffer`), 0 when there
// is none, -1 for an unknown device.
typedef int32_t(__cdecl* KvxSimTakeWrittenFn)(int32_t device, uint8_t* buffer, uint32_t capacity);

// The system goes to sleep (nonzero) or wakes up (0); 1.
typedef int32_t(__cdecl* KvxSimPowerFn)(int32_t suspend);

}  // extern "C"

inline constexpr char kKvxSimPlugExport[] = "KvxSimPlug";
inline constexpr char kKvxSimUnplugExport[] = "KvxSimUnplug";
inline constexpr char kKvxSimReportExport[] = "KvxSimReport";
inline constexpr char kKvxSimPlugKindExport[] = "KvxSimPlugKind";
inline constexpr char kKvxSimPlugMicrophoneExport[] = "KvxSimPlugMicrophone";
inline constexpr char kKvxSimAnswerExport[] = "KvxSimAnswer";
inline constexpr char kKvxSimFaultExport[] = "KvxSimFault";
inline constexpr char kKvxSimTakeWrittenExport[] = "KvxSimTakeWritten";
inline constexpr char kKvxSimPowerExport[] = "KvxSimPower";

// The exports of a loaded plug-in module.
class SimBusControl {
 public:
  // What a scripted answer sends (see KvxSimAnswerFn).
  struct Answer {
    int32_t times = -1;
    uint32_t delayMs = 0;
    uint32_t everyMs = 0;
    std::vector<std::vector<uint8_t>> reports;  // none: the device stays silent
  };

  explicit SimBusControl(HMODULE module) {
    if (module == nullptr) return;
    Find(module, kKvxSimPlugExport, m_plug);
    Find(module, kKvxSimUnplugExport, m_unplug);
    Find(module, kKvxSimReportExport, m_report);
    Find(module, kKvxSimPlugKindExport, m_plugKind);
    Find(module, kKvxSimPlugMicrophoneExport, m_plugMicrophone);
    Find(module, kKvxSimAnswerExport, m_answer);
    Find(module, kKvxSimFaultExport, m_fault);
    Find(module, kKvxSimTakeWrittenExport, m_takeWritten);
    Find(module, kKvxSimPowerExport, m_power);
  }

  bool Available() const {
    return m_plug && m_unplug && m_report && m_plugKind && m_plugMicrophone && m_answer &&
           m_fault && m_takeWritten && m_power;
  }

  // A button device of `vendorId`/`productId`; -1 when refused or unavailable.
  int32_t Plug(uint16_t vendorId, uint16_t productId, uint16_t buttonCount,
               const std::wstring& serialNumber = std::wstring()) const {
    return Plug(kKvxSimButtons, vendorId, productId, buttonCount, serialNumber);
  }
  int32_t Plug(KvxSimKind kind, uint16_t vendorId, uint16_t productId, uint16_t buttonCount,
               const std::wstring& serialNumber = std::wstring(),
               uint16_t versionNumber = 0x0100) const {
    if (!Available()) return -1;
    KvxSimButtonDevice device = {};
    device.size = sizeof(device);
    device.vendorId = vendorId;
    device.productId = productId;
    device.versionNumber = versionNumber;
    device.buttonCount = buttonCount;
    wcsncpy(device.serialNumber, serialNumber.c_str(), 63);
    return kind == kKvxSimButtons ? m_plug(&device) : m_plugKind(kind, &device);
  }
  // A nine-byte command microphone (see KvxSimPlugMicrophoneFn); -1 with the reason in `error`.
  int32_t PlugMicrophone(const std::string& words, std::string& error) const {
    if (!Available()) return -1;
    char reason[256] = {};
    int32_t device = m_plugMicrophone(words.c_str(), reason, sizeof(reason));
    if (device < 0) error = reason;
    return device;
  }
  bool Unplug(int32_t device) const { return Available() && m_unplug(device) != 0; }
  bool Report(int32_t device, const std::vector<uint8_t>& report) const {
    return Available() &&
           m_report(device, report.data(), static_cast<uint32_t>(report.size())) != 0;
  }
  bool AddAnswer(int32_t device, const std::vector<uint8_t>& prefix, const Answer& answer) const {
    if (!Available()) return false;
    std::vector<const uint8_t*> reports;
    std::vector<uint32_t> lengths;
    for (const auto& report : answer.reports) {
      reports.push_back(report.data());
      lengths.push_back(static_cast<uint32_t>(report.size()));
    }
    return m_answer(device, prefix.data(), static_cast<uint32_t>(prefix.size()), reports.data(),
                    lengths.data(), static_cast<uint32_t>(reports.size()), answer.times,
                    answer.delayMs, answer.everyMs) != 0;
  }
  // See KvxSimFaultFn; -1 also when unavailable.
  int32_t Fault(int32_t device, KvxSimFaultKind kind, uint32_t value, int32_t count) const {
    return Available() ? m_fault(device, kind, value, count) : -1;
  }
  // The output reports written since the last call; false for an unknown device.
  bool TakeWritten(int32_t device, std::vector<std::vector<uint8_t>>& reports) const {
    reports.clear();
    if (!Available()) return false;
    for (std::vector<uint8_t> buffer(1024);;) {
      int32_t length = m_takeWritten(device, buffer.data(), static_cast<uint32_t>(buffer.size()));
      if (length < 0) return false;
      if (length == 0) return true;
      reports.emplace_back(buffer.begin(), buffer.begin() + std::min<size_t>(length, buffer.size()));
    }
  }
  bool Power(bool suspend) const { return Available() && m_power(suspend ? 1 : 0) != 0; }

 private:
  template <typename Function>
  static void Find(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }

  KvxSimPlugFn m_plug = nullptr;
  KvxSimUnplugFn m_unplug = nullptr;
  KvxSimReportFn m_report = nullptr;
  KvxSimPlugKindFn m_plugKind = nullptr;
  KvxSimPlugMicrophoneFn m_plugMicrophone = nullptr;
  KvxSimAnswerFn m_answer = nullptr;
  KvxSimFaultFn m_fault = nullptr;
  KvxSimTakeWrittenFn m_takeWritten = nullptr;
  KvxSimPowerFn m_power = nullptr;
};
