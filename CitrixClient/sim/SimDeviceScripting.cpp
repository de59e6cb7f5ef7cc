// The simulated-bus build's exports that script how plugged devices behave: answers to written
// reports, faults, the reports written, and the system's sleep and wake.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Log.h"
#include "SimControl/SimBusControl.h"
#include "SimDeviceAccess.h"

namespace {

// Written reports taken from the bus but not yet handed out, oldest first, by device number.
class UntakenReports {
 public:
  static UntakenReports& Instance() {
    static UntakenReports* reports = new UntakenReports();  // used until the process ends
    return *reports;
  }
  // The oldest report written to `collection` and not handed out yet.
  std::optional<simbus::Bytes> Next(int32_t device, simbus::SimHidBus::DeviceId collection) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::deque<simbus::Bytes>& queue = m_reports[device];
    for (simbus::Bytes& report : simplugin::Bus().TakeWrittenReports(collection)) {
      queue.push_back(std::move(report));
    }
    if (queue.empty()) return std::nullopt;
    simbus::Bytes next = std::move(queue.front());
    queue.pop_front();
    return next;
  }

 private:
  std::mutex m_lock;
  std::map<int32_t, std::deque<simbus::Bytes>> m_reports;
};

int32_t AddAnswer(int32_t device, const uint8_t* prefix, uint32_t prefixLength,
                  const uint8_t* const* reports, const uint32_t* lengths, uint32_t count,
                  int32_t times, uint32_t delayMs, uint32_t everyMs) {
  std::optional<simplugin::PluggedDevice> plugged = simplugin::FindPluggedDevice(device);
  if (!plugged || prefix == nullptr || prefixLength == 0 || times == 0 || times < -1) return 0;
  if (count > 0 && (reports == nullptr || lengths == nullptr)) return 0;
  std::vector<simbus::SimStep> steps;
  for (uint32_t i = 0; i < count; ++i) {
    if (reports[i] == nullptr || lengths[i] == 0) return 0;
    steps.push_back(simbus::SimStep{i == 0 ? delayMs : everyMs,
                                    simbus::Bytes(reports[i], reports[i] + lengths[i])});
  }
  simplugin::Bus().OnOutputReport(plugged->command,
                                  simbus::MatchPrefix(simbus::Bytes(prefix, prefix + prefixLength)),
                                  std::move(steps), times);
  return 1;
}

int32_t InjectFault(int32_t device, int32_t kind, uint32_t value, int32_t count) {
  std::optional<simplugin::PluggedDevice> plugged = simplugin::FindPluggedDevice(device);
  if (!plugged || count < 1) return 0;
  simbus::SimHidBus& bus = simplugin::Bus();
  switch (kind) {
    case kKvxSimFaultOpen:
      for (simbus::SimHidBus::DeviceId id : plugged->collections) bus.FailOpen(id, value, count);
      return 1;
    case kKvxSimFaultRead:
      bus.FailNextRead(plugged->input, value, count);
      return 1;
    case kKvxSimFaultWrite:
      bus.FailNextWrite(plugged->command, value, count);
      return 1;
    case kKvxSimFaultShortRead:
      bus.ShortNextRead(plugged->input, value, count);
      return 1;
    case kKvxSimFaultShortWrite:
      bus.ShortNextWrite(plugged->command, value, count);
      return 1;
    default:
      return -1;
  }
}

int32_t TakeWritten(int32_t device, uint8_t* buffer, uint32_t capacity) {
  std::optional<simplugin::PluggedDevice> plugged = simplugin::FindPluggedDevice(device);
  if (!plugged) return -1;
  std::optional<simbus::Bytes> report = UntakenReports::Instance().Next(device, plugged->command);
  if (!report) return 0;
  if (buffer != nullptr) {
    std::copy_n(report->begin(), std::min<size_t>(capacity, report->size()), buffer);
  }
  return static_cast<int32_t>(report->size());
}

}  // namespace

// As the other exports: a failure is logged and answered as a refused call.
extern "C" __declspec(dllexport) int32_t __cdecl KvxSimAnswer(
    int32_t device, const uint8_t* prefix, uint32_t prefixLength, const uint8_t* const* reports,
    const uint32_t* lengths, uint32_t count, int32_t times, uint32_t delayMs, uint32_t everyMs) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimAnswer failed"), int32_t{0}, [&] {
    KVX_TRACE("KvxSimAnswer");
    return AddAnswer(device, prefix, prefixLength, reports, lengths, count, times, delayMs,
                     everyMs);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimFault(int32_t device, int32_t kind,
                                                              uint32_t value, int32_t count) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimFault failed"), int32_t{0}, [&] {
    KVX_TRACE("KvxSimFault");
    return InjectFault(device, kind, value, count);
  });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimTakeWritten(int32_t device,
                                                                    uint8_t* buffer,
                                                                    uint32_t capacity) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimTakeWritten failed"), int32_t{-1},
                     [&] { return TakeWritten(device, buffer, capacity); });
}

extern "C" __declspec(dllexport) int32_t __cdecl KvxSimPower(int32_t suspend) {
  return GuardedCall(KVX_GUARD_SITE("KvxSimPower failed"), int32_t{0}, [&] {
    KVX_TRACE("KvxSimPower");
    if (suspend != 0) {
      simplugin::Bus().Suspend();
    } else {
      simplugin::Bus().Resume();
    }
    return int32_t{1};
  });
}
