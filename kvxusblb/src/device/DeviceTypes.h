// The type codes of the device families (GetDeviceType, the dwDeviceType of the device
// information). A hidDevId may name a type to select every device of it, and the device
// lists and the support policy decide by these codes, so they are part of the interface.
#pragma once

#include <cstdint>

// Hand microphones of every generation (the base class's default).
constexpr uint32_t kDeviceTypeMicrophone = 0;
// Pocket recorders.
constexpr uint32_t kDeviceTypeRecorder = 1;
// Foot switches and the transcription control box.
constexpr uint32_t kDeviceTypeFootSwitch = 3;
// The desk microphone (admitted by the desk-microphone support switch).
constexpr uint32_t kDeviceTypeDeskMicrophone = 16;
// The hand-microphone variant of the other maker (admitted by its own support switch).
constexpr uint32_t kDeviceTypeMicrophoneVariant = 32;
