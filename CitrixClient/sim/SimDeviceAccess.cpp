// The simulated-bus build's device access and the control functions it exports.
#include "SimDeviceAccess.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ClientLib/HidManagerCreator.h"
#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "SimBus/SimCommandRecorder.h"
#include "SimBus/SimDeskMicrophone.h"
#include "SimBus/SimMicrophoneSpec.h"
#include "SimBus/SimNineByteMicrophone.h"
#include "SimBus/SimOlympusDevices.h"
#include "SimBus/SimTlaMicrophone.h"
#include "SimControl/SimBusControl.h"
#include "kvxusblb/HidManager.h"
#include "kvxusblb/HidSystem.h"

namespace simplugin {
namespace {

constexpr uint16_t kMaxButtons = 32;

// The devices plugged through the control functions, by the number handed out.
class PluggedDevices {
 public:
  static PluggedDevices& Instance() {
    static PluggedDevices* devices = new PluggedDevices();
    return *devices;
  }
  int32_t Add(const PluggedDevice& device) {
    std::lock_guard<std::mutex> lock(m_lock);
    int32_t number = m_next++;
    m_devices[number] = device;
    return number;
  }
  std::optional<PluggedDevice> Find(int32_t number) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(number);
    if (it == m_devices.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex m_lock;
  int32_t m_next = 1;
  std::map<int32_t, PluggedDevice> m_devices;
};

}  // namespace

simbus::SimHidBus& Bus() {
  static simbus::SimHidBus* bus = [] {
    auto* created = new simbus::SimHidBus();
    kvxusb::SetHidSystem(created);
    return created;
  }();
  return *bus;
}

void InstallDeviceAccess() {
  HidManagerCreator::Set([](bool allowCoherenceMode, std::optional<uint64_t> participantContextId)
                             -> std::shared_ptr<CHidManagerBase> {
    Bus();  // installed before the manager can start a device thread
    return std::make_shared<CoherenceModeHidManager>(allowCoherenceMode, participantContextId);
  });
}

int32_t AddPluggedDevice(const PluggedDevice& device) {
  return PluggedDevices::Instance().Add(device);
}

std::optional<PluggedDevice> FindPluggedDevice(int32_t number) {
  return PluggedDevices::Instance().Find(number);
}

}  // namespace simplugin

namespace {

// A recorder's collections: reports of 3 bytes, one 8-bit command value, one composite device.
constexpr USHORT kRecorderReportLength = 3;
constexpr USHORT kRecorderButtonCaps = 16;
constexpr USHORT kRecorderCommandCaps = 8;

// One button caps entry per usage, from byte 1 on.
void AddSingleUsageButtons(simbus::SimHidCaps& caps, USAGE usagePage, USHORT count) {
  for (USAGE usage = 1; usage <= count; ++usage) {
    caps.inputButtons.push_back(
        simbus::SimButtonField{usagePage, usage, usage, 0, 0, static_cast<USHORT>(8 + usage - 1)});
  }
}

std::wstring SerialOf(const KvxSimButtonDevice& device) {
  wchar_t serial[64] = {};
  wcsncpy(serial, device.serialNumber, 63);
  return serial;
}

// A device of one collection, which sends the reports and takes the commands.
int32_t PlugSingleCollection(const simbus::SimDeviceSpec& spec) {
  simplugin::PluggedDevice plugged;
  plugged.input = plugged.command = simplugin::Bus().Plug(spec);
  plugged.collections = {plugged.input};
  return simplugin::AddPluggedDevice(plugged);
}

bool IsDescription(const KvxSimButtonDevice* device) {
  return device != nullptr && device->size >= sizeof(KvxSimButtonDevice);
}

// The command collection is attached first without an arrival of its own, so that the search
// the button collection's arrival starts finds both, as with a real composite device.
int32_t PlugRecorder(const KvxSimButtonDevice& device) {
  static std::atomic<int> recorders{0};
  const std::string composite = "sim-recorder-" + std::to_string(++recorders);
  simbus::SimDeviceSpec command = simbus::CommandChannelDevice(
      device.vendorId, device.productId, kRecorderReportLength, 2);
  command.caps.inputValues.clear();
  AddSingleUsageButtons(command.caps, 0xFFA0, kRecorderCommandCaps);
  simbus::SimDeviceSpec buttons =
      simbus::ButtonDevice(device.vendorId, device.productId, 0, kRecorderReportLength, 2);
  AddSingleUsageButtons(buttons.caps, 0x09, kRecorderButtonCaps);
  for (simbus::SimDeviceSpec* spec : {&command, &buttons}) {
    spec->versionNumber = device.versionNumber;
    spec->serialNumber = SerialOf(device);
    spec->compositeId = composite;
  }
  simplugin::PluggedDevice plugged;
  plugged.command = simplugin::Bus().AddDevice(command);
  plugged.input = simplugin::Bus().Plug(buttons);
  plugged.collections = {plugged.input, plugged.command};
  return simplugin::AddPluggedDevice(plugged);
}

int32_t PlugButtonDevice(const KvxSimButtonDevice* device) {
  if (!IsDescription(device) || device->buttonCount == 0 ||
      device->buttonCount > simplugin::kMaxButtons) {
    return -1;
  }
  const uint16_t neededInput = static_cast<uint16_t>(1 + (device->buttonCount + 7) / 8);
  const uint16_t inputLength = device->inputLength == 0 ? neededInput : device->inputLength;
  if (inputLength < neededInput || inputLength > 64) return -1;
  const uint16_t outputLength = device->outputLength == 0 ? 2 : device->outputLength;
  if (outputLength > 64) return -1;
  simbus::SimDeviceSpec spec = simbus::ButtonDevice(device->vendorId, device->productId,
                                                    device->buttonCount, inputLength,
                                                    outputLength);
  spec.versionNumber = device->versionNumber;
  spec.serialNumber = SerialOf(*device);
  return PlugSingleCollection(spec);
}

// The other maker's recorders and foot switches, each on a composite device of its own that
// a drive can join.
int32_t PlugOlympus(const KvxSimButtonDevice& device) {
  static std::atomic<int> devices{0};
  const std::string composite = "sim-olympus-" + std::to_string(++devices);
  simbus::SimDeviceSpec spec = simbus::OlympusButtonDevice(device.productId, composite);
  spec.versionNumber = device.versionNumber;
  spec.serialNumber = SerialOf(device);
  simplugin::PluggedDevice plugged;
  plugged.input = plugged.command = simplugin::Bus().Plug(spec);
  plugged.collections = {plugged.input};
  plugged.compositeId = composite;
  plugged.disk = simbus::OlympusRecorderDisk(composite, 0);
  return simplugin::AddPluggedDevice(plugged);
}

int32_t PlugRm(const KvxSimButtonDevice& device) {
  const std::wstring wide = SerialOf(device);
  const std::string serial = wide.empty() ? "000000001" : std::string(wide.begin(), wide.end());
  auto microphone = std::make_shared<simbus::SimRmMicrophone>("SIMRM001", serial);
  simbus::SimDeviceSpec spec = simbus::RmMicrophoneDevice(device.productId, microphone);
  spec.versionNumber = device.versionNumber;
  return PlugSingleCollection(spec);
}

int32_t PlugDeviceOfKind(int32_t kind, const KvxSimButtonDevice* device) {
  if (kind == kKvxSimButtons) return PlugButtonDevice(device);
  if (!IsDescription(device)) return -1;
  if (kind == kKvxSimRecorder) return PlugRecorder(*device);
  if (kind == kKvxSimOlympus) return PlugOlympus(*device);
  if (kind == kKvxSimRm) return PlugRm(*device);
  return -1;
}

// A command-collection recorder on a composite device of its own, which its disk can join.
int32_t PlugCommandRecorder(simbus::SimRecorderSpec spec) {
  static std::atomic<int> recorders{0};
  spec.compositeId = "sim-krt-" + std::to_string(++recorders);
  simplugin::PluggedDevice plugged;
  plugged.input = plugged.command = simplugin::Bus().Plug(
      simbus::CommandRecorderDevice(std::make_shared<simbus::SimCommandRecorder>(spec)));
  plugged.collections = {plugged.input};
  plugged.compositeId = spec.compositeId;
  plugged.disk = simbus::CommandRecorderDisk(spec);
  return simplugin::AddPluggedDevice(plugged);
}

int32_t PlugMicrophone(const char* words, char* error, uint32_t errorCapacity) {
  simbus::SimMicrophoneSpec spec;
  std::string reason;
  if (words == nullptr) {
    reason = "no description";
  } else if (simbus::IsCommandRecorderText(words)) {
    simbus::SimRecorderSpec recorder;
    if (simbus::ParseCommandRecorderSpecText(words, recorder, reason)) {
      return PlugCommandRecorder(recorder);
    }
  } else if (simbus::IsDeskMicrophoneText(words)) {
    simbus::SimDeskMicrophoneSpec desk;
    if (simbus::ParseDeskMicrophoneSpecText(words, desk, reason)) {
      return PlugSingleCollection(
          simbus::DeskMicrophoneDevice(std::make_shared<simbus::SimDeskMicrophone>(desk)));
    }
  } else if (simbus::IsTlaMicrophoneText(words)) {
    simbus::SimTlaMicrophoneSpec wireless;
    if (simbus::ParseTlaMicrophoneSpecText(words, wireless, reason)) {
      return PlugSingleCollection(
          simbus::TlaMicrophoneDevice(std::make_shared<simbus::SimTlaMicrophone>(wireless)));
    }
  } else if (simbus::ParseMicrophoneSpecText(words, spec, reason)) {
    return PlugSingleCollection(
        simbus::MicrophoneDevice(std::make_shared<simbus::SimNineByteMicrophone>(spec)));
  }
  if (error != nullptr && errorCapacity > 0) {
    std::snprintf(error, errorCapacity, "%s", reason.c_str());
  }
  return -1;
}

int32_t UnplugDevice(int32_t device) {
  std::optional<simplugin::PluggedDevice> plugged = simplugin::FindPluggedDevice(device);
  if (!plugged || !simplugin::Bus().IsPresent(plugged->input)) return 0;
  for (simbus::SimHidBus::DeviceId id : plugged->collections) {
    if (simplugin::Bus().IsPresent(id)) simplugin::Bus().Unplug(id);
  }
  return 1;
}

int32_t SendReport(int32_t device, const uint8_t* report, uint32_t length) {
  std::optional<simplugin::PluggedDevice> plugged = simplugin::FindPluggedDevice(device);
  if (!plugged || report == nullptr || length == 0) return 0;
  return simplugin::Bus().PushInputReport(plugged->input, simbus::Bytes(report, report + length))
             ? 1
             : 0;
}

}  // namespace

// The host's calls must not see an exception of the bus: a failure is logged and answered as a
// refused call.
extern "C" __declspec(dllexport) int32_t __cdecl KvxSimPlug(const KvxSimButtonDevice* device) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimPlug failed"), int32_t{-1}, [&] {
    KVX_TRACE("KvxSimPlug");
    return PlugButtonDevice(device);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimPlugKind(int32_t kind,
                                                                 const KvxSimButtonDevice* device) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimPlugKind failed"), int32_t{-1}, [&] {
    KVX_TRACE("KvxSimPlugKind");
    return PlugDeviceOfKind(kind, device);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimPlugMicrophone(const char* words,
                                                                       char* error,
                                                                       uint32_t errorCapacity) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimPlugMicrophone failed"), int32_t{-1}, [&] {
    KVX_TRACE("KvxSimPlugMicrophone");
    return PlugMicrophone(words, error, errorCapacity);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimUnplug(int32_t device) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimUnplug failed"), int32_t{0}, [&] {
    KVX_TRACE("KvxSimUnplug");
    return UnplugDevice(device);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimReport(int32_t device,
                                                               const uint8_t* report,
                                                               uint32_t length) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimReport failed"), int32_t{0},
                     [&] { return SendReport(device, report, length); });
}
