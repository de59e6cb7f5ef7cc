// The devices of the simulated-bus build: one simulated HID bus for the process, installed as
// the device library's HID system, and the local device manager built over it for every remote
// client.
#pragma once

#include "SimBus/SimHidBus.h"

namespace simplugin {

// The process's bus, created and installed on first use. Never destroyed: device threads may
// still use it while the process ends.
simbus::SimHidBus& Bus();

// Makes the remote client build its HID managers over the bus.
void InstallDeviceAccess();

}  // namespace simplugin
