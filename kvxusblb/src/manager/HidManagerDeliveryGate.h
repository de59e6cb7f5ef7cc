// The door through which the device events of one opened CHidManager reach the user's callback.
//
// Devices get Deliver as their callback and Key(lane) as their context. Deliver looks the key up
// in a process-wide table, so a device that outlives its manager's session (a reader thread that
// was stuck while its device was closed) finds no gate and its event is dropped: a context value
// never points at freed memory.
//
// Shut closes the door: no further event passes. WaitForRunningCallbacks then waits for the
// events still inside the callback, except those of the calling thread (a callback that closed
// the manager from inside the callback). After both, the callback is never called again.
//
// Events normally go to the stored callback and context. A device may be routed to a callback or
// context of its own (an Activate of selected devices with a new callback, an Open while opened
// with other arguments). The two device lists of a manager number their devices independently,
// so routes and keys carry the list ("lane").
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

class HidManagerDeliveryGate : public std::enable_shared_from_this<HidManagerDeliveryGate> {
 public:
  enum Lane : uint32_t { kMainLane = 0, kOtherMakersLane = 1 };

  // Creates a gate and enters it into the process-wide table.
  static std::shared_ptr<HidManagerDeliveryGate> Create(uint64_t dwCallback, uint64_t context);
  ~HidManagerDeliveryGate();
  HidManagerDeliveryGate(const HidManagerDeliveryGate&) = delete;
  HidManagerDeliveryGate& operator=(const HidManagerDeliveryGate&) = delete;

  // The callback value every device of the manager gets.
  static uint64_t DeliverValue();
  // The context value the devices of one list get.
  uint64_t Key(Lane lane) const;

  // Devices call this (a HidDeviceCallback): passes the event on while the gate is open.
  static uint64_t Deliver(uint32_t devInstance, uint32_t devId, uint32_t uMsg, uint64_t dwParam1,
                          uint64_t dwParam2, uint64_t key);
  // Passes one event of the manager itself (not of a device) to the stored callback and context.
  // Exceptions of the callback go to the caller.
  uint64_t DeliverDirect(uint32_t devInstance, uint32_t devId, uint32_t uMsg, uint64_t dwParam1,
                         uint64_t dwParam2);

  uint64_t Callback() const;
  uint64_t Context() const;
  // Replaces the stored callback and the callback of every routed device.
  void SetCallback(uint64_t dwCallback);
  // Gives one device a callback (and context) other than the stored ones.
  void Route(Lane lane, uint32_t devInstance, uint64_t dwCallback, uint64_t context);
  // Gives one device a new callback and keeps its context.
  void RouteCallback(Lane lane, uint32_t devInstance, uint64_t dwCallback);

  // No event passes from now on.
  void Shut();
  bool IsOpen() const;
  // Waits until no other thread is inside the callback. Logs when that takes long.
  void WaitForRunningCallbacks();
  // Threads inside the callback now.
  size_t RunningCount() const;

 private:
  struct Target {
    uint64_t dwCallback = 0;
    uint64_t context = 0;
  };

  HidManagerDeliveryGate(uint64_t id, uint64_t dwCallback, uint64_t context);
  static uint64_t RouteKey(uint32_t lane, uint32_t devInstance) {
    return (static_cast<uint64_t>(lane) << 32) | devInstance;
  }
  // Takes a place inside the gate for the calling thread; false when shut or no callback.
  bool Enter(uint32_t lane, uint32_t devInstance, bool direct, Target& target);
  void Leave();
  uint64_t Pass(uint32_t lane, bool direct, uint32_t devInstance, uint32_t devId, uint32_t uMsg,
                uint64_t dwParam1, uint64_t dwParam2);

  const uint64_t m_id;
  mutable std::mutex m_lock;  // everything below
  std::condition_variable m_left;
  bool m_open = true;
  Target m_stored;
  std::map<uint64_t, Target> m_routes;
  std::vector<DWORD> m_running;  // the thread id of every call inside the callback
};
