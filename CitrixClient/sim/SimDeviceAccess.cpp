// The simulated-bus build's device access and the control functions it exports.
#include "SimDeviceAccess.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "ClientLib/HidManagerCreator.h"
#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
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
  int32_t Add(simbus::SimHidBus::DeviceId id) {
    std::lock_guard<std::mutex> lock(m_lock);
    int32_t number = m_next++;
    m_ids[number] = id;
    return number;
  }
  std::optional<simbus::SimHidBus::DeviceId> Find(int32_t number) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_ids.find(number);
    if (it == m_ids.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex m_lock;
  int32_t m_next = 1;
  std::map<int32_t, simbus::SimHidBus::DeviceId> m_ids;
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
  HidManagerCreator::Set([](bool, std::optional<uint64_t>) -> std::shared_ptr<CHidManagerBase> {
    Bus();  // installed before the manager can start a device thread
    return std::make_shared<CHidManager>();
  });
}

}  // namespace simplugin

namespace {

int32_t PlugButtonDevice(const KvxSimButtonDevice* device) {
  if (device == nullptr || device->size < sizeof(KvxSimButtonDevice) || device->buttonCount == 0 ||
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
  wchar_t serial[64] = {};
  wcsncpy(serial, device->serialNumber, 63);
  spec.serialNumber = serial;
  simbus::SimHidBus::DeviceId id = simplugin::Bus().Plug(spec);
  return simplugin::PluggedDevices::Instance().Add(id);
}

int32_t UnplugDevice(int32_t device) {
  std::optional<simbus::SimHidBus::DeviceId> id = simplugin::PluggedDevices::Instance().Find(device);
  if (!id || !simplugin::Bus().IsPresent(*id)) return 0;
  simplugin::Bus().Unplug(*id);
  return 1;
}

int32_t SendReport(int32_t device, const uint8_t* report, uint32_t length) {
  std::optional<simbus::SimHidBus::DeviceId> id = simplugin::PluggedDevices::Instance().Find(device);
  if (!id || report == nullptr || length == 0) return 0;
  return simplugin::Bus().PushInputReport(*id, simbus::Bytes(report, report + length)) ? 1 : 0;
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
