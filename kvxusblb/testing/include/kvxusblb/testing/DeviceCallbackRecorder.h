// Test support: the device callback of the code under test, recording every call.
//
// The callback reaches the recorder made last (whatever context the caller passes, which is
// recorded as it came), so one recorder serves a device, a device list or a whole manager. A
// hook may look at each call, or act on it (block, throw), on the calling thread before it is
// recorded. What a message's pointer refers to is copied while the call lasts: the arrival
// description of a device-change message, the drive text of a drive-ready message.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kvxusblb/HidManagerBase.h"

namespace kvxtest {

// One call of the device callback.
struct DeviceMessage {
  uint32_t instance = 0;
  uint32_t devId = 0;
  uint32_t uMsg = 0;
  uint64_t param1 = 0;
  uint64_t param2 = 0;
  uint64_t context = 0;
  DWORD thread = 0;  // the calling thread
  bool hasArrival = false;
  KVXUSB_DBT_DEVICEARRIVAL arrival = {};
  std::string drive;  // KVXUSB_MSG_DRIVE_READY: the drive's root
};

class DeviceCallbackRecorder {
 public:
  static constexpr DWORD kDefaultWaitMs = 5000;

  static uint64_t Callback(uint32_t instance, uint32_t devId, uint32_t uMsg, uint64_t param1,
                           uint64_t param2, uint64_t context) {
    DeviceCallbackRecorder* recorder = Current().load();
    if (recorder != nullptr) recorder->Record(instance, devId, uMsg, param1, param2, context);
    return 0;
  }

  DeviceCallbackRecorder() { Current().store(this); }
  ~DeviceCallbackRecorder() {
    DeviceCallbackRecorder* self = this;
    Current().compare_exchange_strong(self, nullptr);
  }
  DeviceCallbackRecorder(const DeviceCallbackRecorder&) = delete;
  DeviceCallbackRecorder& operator=(const DeviceCallbackRecorder&) = delete;

  uint64_t CallbackValue() const {
    return HidDeviceCallbackToValue(&DeviceCallbackRecorder::Callback);
  }
  // A context that names this recorder, for calls that pass one.
  uint64_t Context() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }

  // Runs inside every callback, before the call is recorded.
  std::function<void(const DeviceMessage&)> hook;

  std::vector<DeviceMessage> Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }
  // The messages so far; the record starts empty again.
  std::vector<DeviceMessage> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DeviceMessage> messages;
    messages.swap(m_messages);
    return messages;
  }
  void Clear() { Take(); }

  // The button messages (dwParam1 of KVXUSB_MSG_BUTTON) so far; the record starts empty again.
  std::vector<uint64_t> TakeButtons() {
    std::vector<uint64_t> buttons;
    for (const DeviceMessage& message : Take()) {
      if (message.uMsg == KVXUSB_MSG_BUTTON) buttons.push_back(message.param1);
    }
    return buttons;
  }
  std::vector<DeviceMessage> ConnectMessages() const {
    std::vector<DeviceMessage> connects;
    for (const DeviceMessage& message : Messages()) {
      if (message.uMsg == KVXUSB_MSG_DEVICE_CHANGE) connects.push_back(message);
    }
    return connects;
  }

  // Waits until at least `count` messages are recorded; false on time-out.
  bool WaitForCount(size_t count, DWORD timeoutMs = kDefaultWaitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_messages.size() >= count; });
  }
  // Waits until a recorded message satisfies the predicate and copies it to `found`; false on
  // time-out.
  bool WaitFor(const std::function<bool(const DeviceMessage&)>& predicate,
               DeviceMessage* found = nullptr, DWORD timeoutMs = kDefaultWaitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const DeviceMessage& message : m_messages) {
        if (predicate(message)) {
          if (found) *found = message;
          return true;
        }
      }
      return false;
    });
  }
  // Waits for a device-change message with this connect code (and instance, when non-zero).
  bool WaitForConnect(uint64_t code, uint32_t instance = 0, DeviceMessage* found = nullptr,
                      DWORD timeoutMs = kDefaultWaitMs) {
    return WaitFor(
        [&](const DeviceMessage& m) {
          return m.uMsg == KVXUSB_MSG_DEVICE_CHANGE && m.param1 == code &&
                 (instance == 0 || m.instance == instance);
        },
        found, timeoutMs);
  }

 private:
  static std::atomic<DeviceCallbackRecorder*>& Current() {
    static std::atomic<DeviceCallbackRecorder*> current{nullptr};
    return current;
  }

  void Record(uint32_t instance, uint32_t devId, uint32_t uMsg, uint64_t param1, uint64_t param2,
              uint64_t context) {
    DeviceMessage message;
    message.instance = instance;
    message.devId = devId;
    message.uMsg = uMsg;
    message.param1 = param1;
    message.param2 = param2;
    message.context = context;
    message.thread = GetCurrentThreadId();
    if (uMsg == KVXUSB_MSG_DEVICE_CHANGE && IsArrivalConnectCode(param1) && param2 != 0) {
      message.hasArrival = true;
      std::memcpy(&message.arrival, reinterpret_cast<const void*>(static_cast<uintptr_t>(param2)),
                  sizeof(message.arrival));
    }
    if (uMsg == KVXUSB_MSG_DRIVE_READY && param1 != 0) {
      message.drive = reinterpret_cast<const char*>(static_cast<uintptr_t>(param1));
    }
    if (hook) hook(message);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.push_back(message);
    }
    m_changed.notify_all();
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<DeviceMessage> m_messages;
};

}  // namespace kvxtest
