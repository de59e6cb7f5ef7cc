// One HID-manager call that a device list passes on to each device it selects.
//
// State shared by all devices of a class that must advance once per call, not once per device
// reached (the recorders' clock sequence), asks which call is in progress on its thread: every
// device one call reaches sees the same number; a device called directly, outside a list's
// fan-out, sees 0 and so counts each of its calls as a call of its own.
//
// OS-free. The number lives per thread, so fan-outs of different threads never mix.
#pragma once

#include <cstdint>

class FanOutCall {
 public:
  // Numbers a new call and makes it its thread's current one.
  FanOutCall();
  // Restores the call that was current before.
  ~FanOutCall();
  FanOutCall(const FanOutCall&) = delete;
  FanOutCall& operator=(const FanOutCall&) = delete;

  // The call in progress on this thread; 0 outside any.
  static uint64_t Current();

 private:
  uint64_t m_previous;
};
