// The devices of the simulated-bus build: one simulated HID bus for the process, installed as
// the device library's HID system, and the local device manager built over it for every remote
// client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimBus/SimHidBus.h"

namespace simplugin {

// The process's bus, created and installed on first use. Never destroyed: device threads may
// still use it while the process ends.
simbus::SimHidBus& Bus();

// Makes the remote client build its HID managers over the bus.
void InstallDeviceAccess();

// The bus collections of one device plugged through the exports.
struct PluggedDevice {
  std::vector<simbus::SimHidBus::DeviceId> collections;  // every one, unplugged together
  simbus::SimHidBus::DeviceId input = -1;    // the collection that sends the input reports
  simbus::SimHidBus::DeviceId command = -1;  // the collection commands are written to
  // Its composite device and the disk a drive of it gets (`drive ... of=NAME`); an empty vendor:
  // the device has no drive.
  std::string compositeId;
  simbus::SimDiskSpec disk;
};

// The number the exports know the device by.
int32_t AddPluggedDevice(const PluggedDevice& device);
std::optional<PluggedDevice> FindPluggedDevice(int32_t number);

}  // namespace simplugin
