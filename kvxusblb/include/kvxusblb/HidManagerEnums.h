// Enumerations that the HID-manager interface takes as arguments.
//
// Each one travels as a 32-bit value (in the interface and on the wire), so each has a fixed
// 32-bit underlying type. Values outside the named ones are legal to hold: callers and remote
// peers may send any 32-bit number, and the devices decide what they accept.
//
// OS-free: compiles natively (fuzzing) as well as for Windows.
#pragma once

#include <cstdint>

// A device button. Devices number their buttons below KVXUSB_BUTTON_LIMIT.
enum ConfigButtons : uint32_t {};

// Buttons are numbered 0..KVXUSB_BUTTON_LIMIT-1; a larger number is an invalid argument.
inline constexpr uint32_t KVXUSB_BUTTON_LIMIT = 20;

// The device-side event that a button raises (stored in the device).
enum ConfigEvents : uint32_t {};

// The event mode; the local manager treats it as the keyboard mode of the devices.
enum EventMode : uint32_t {};

// Trackball sensitivity of the hand microphones. The devices accept 0, 1, 2 and
// TRACKBALL_SENSITIVITY_DEFAULT; every other value is refused.
enum TrackballSensitivity : uint32_t {
  TRACKBALL_SENSITIVITY_DEFAULT = 255,
};

// The three device-support switches of Open share one meaning of their values:
// 0: only devices of this kind, 1: without devices of this kind, 2: together with all others.
// OrvelloSupport: the smart recorder seen as a disk.
enum OrvelloSupport : uint32_t {
  ORVELLO_SUPPORT_ONLY = 0,
  ORVELLO_SUPPORT_NONE = 1,
  ORVELLO_SUPPORT_ALL = 2,
};

// QuenmarkSupport: the desk microphone.
enum QuenmarkSupport : uint32_t {
  QUENMARK_SUPPORT_ONLY = 0,
  QUENMARK_SUPPORT_NONE = 1,
  QUENMARK_SUPPORT_ALL = 2,
};

// Dolvane4Support: the hand-microphone variant.
enum Dolvane4Support : uint32_t {
  DOLVANE4_SUPPORT_ONLY = 0,
  DOLVANE4_SUPPORT_NONE = 1,
  DOLVANE4_SUPPORT_ALL = 2,
};

static_assert(sizeof(ConfigButtons) == 4 && sizeof(ConfigEvents) == 4 && sizeof(EventMode) == 4 &&
                  sizeof(TrackballSensitivity) == 4 && sizeof(OrvelloSupport) == 4 &&
                  sizeof(QuenmarkSupport) == 4 && sizeof(Dolvane4Support) == 4,
              "every interface enumeration is carried as 4 bytes");
