// The delivery gate of CHidManager's device events.
#include "manager/HidManagerDeliveryGate.h"

#include <algorithm>
#include <chrono>

#include "CommonLib/Log.h"

namespace {

// Process-wide table of open gates, by id. Readers (every device event) take it shared.
class GateTable {
 public:
  static GateTable& Instance() {
    static GateTable* table = new GateTable();  // never destroyed: reader threads may outlive exit
    return *table;
  }

  uint64_t Insert(const std::shared_ptr<HidManagerDeliveryGate>& gate, uint64_t id) {
    AcquireSRWLockExclusive(&m_lock);
    m_gates[id] = gate;
    ReleaseSRWLockExclusive(&m_lock);
    return id;
  }
  void Erase(uint64_t id) {
    AcquireSRWLockExclusive(&m_lock);
    m_gates.erase(id);
    ReleaseSRWLockExclusive(&m_lock);
  }
  std::shared_ptr<HidManagerDeliveryGate> Find(uint64_t id) {
    AcquireSRWLockShared(&m_lock);
    auto it = m_gates.find(id);
    std::shared_ptr<HidManagerDeliveryGate> gate =
        it == m_gates.end() ? nullptr : it->second.lock();
    ReleaseSRWLockShared(&m_lock);
    return gate;
  }
  uint64_t NextId() {
    AcquireSRWLockExclusive(&m_lock);
    uint64_t id = ++m_lastId;
    ReleaseSRWLockExclusive(&m_lock);
    return id;
  }

 private:
  SRWLOCK m_lock = SRWLOCK_INIT;
  uint64_t m_lastId = 0;
  std::map<uint64_t, std::weak_ptr<HidManagerDeliveryGate>> m_gates;
};

// Waits are cut into slices so that a callback that takes long is reported once.
constexpr auto kSlowCallbackReport = std::chrono::milliseconds(2000);

}  // namespace

std::shared_ptr<HidManagerDeliveryGate> HidManagerDeliveryGate::Create(uint64_t dwCallback,
                                                                       uint64_t context) {
  uint64_t id = GateTable::Instance().NextId();
  std::shared_ptr<HidManagerDeliveryGate> gate(
      new HidManagerDeliveryGate(id, dwCallback, context));
  GateTable::Instance().Insert(gate, id);
  return gate;
}

HidManagerDeliveryGate::HidManagerDeliveryGate(uint64_t id, uint64_t dwCallback,
                                               uint64_t context)
    : m_id(id), m_stored{dwCallback, context} {}

HidManagerDeliveryGate::~HidManagerDeliveryGate() { GateTable::Instance().Erase(m_id); }

uint64_t HidManagerDeliveryGate::DeliverValue() {
  return HidDeviceCallbackToValue(&HidManagerDeliveryGate::Deliver);
}

uint64_t HidManagerDeliveryGate::Key(Lane lane) const { return (m_id << 1) | lane; }

uint64_t HidManagerDeliveryGate::Deliver(uint32_t devInstance, uint32_t devId, uint32_t uMsg,
                                         uint64_t dwParam1, uint64_t dwParam2, uint64_t key) {
  std::shared_ptr<HidManagerDeliveryGate> gate = GateTable::Instance().Find(key >> 1);
  if (!gate) {
    KVX_LOG_INFO("device event after the manager was closed: dropped");
    return 0;
  }
  return gate->Pass(static_cast<uint32_t>(key & 1), false, devInstance, devId, uMsg, dwParam1,
                    dwParam2);
}

uint64_t HidManagerDeliveryGate::DeliverDirect(uint32_t devInstance, uint32_t devId,
                                               uint32_t uMsg, uint64_t dwParam1,
                                               uint64_t dwParam2) {
  return Pass(kMainLane, true, devInstance, devId, uMsg, dwParam1, dwParam2);
}

uint64_t HidManagerDeliveryGate::Pass(uint32_t lane, bool direct, uint32_t devInstance,
                                      uint32_t devId, uint32_t uMsg, uint64_t dwParam1,
                                      uint64_t dwParam2) {
  Target target;
  if (!Enter(lane, devInstance, direct, target)) return 0;
  struct LeaveOnExit {
    HidManagerDeliveryGate* gate;
    ~LeaveOnExit() { gate->Leave(); }
  } leave{this};
  HidDeviceCallback callback = HidDeviceCallbackFromValue(target.dwCallback);
  return callback(devInstance, devId, uMsg, dwParam1, dwParam2, target.context);
}

bool HidManagerDeliveryGate::Enter(uint32_t lane, uint32_t devInstance, bool direct,
                                   Target& target) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_open) return false;
  target = m_stored;
  if (!direct) {
    auto route = m_routes.find(RouteKey(lane, devInstance));
    if (route != m_routes.end()) target = route->second;
  }
  if (target.dwCallback == 0) return false;
  m_running.push_back(GetCurrentThreadId());
  return true;
}

void HidManagerDeliveryGate::Leave() {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = std::find(m_running.begin(), m_running.end(), GetCurrentThreadId());
  if (it != m_running.end()) m_running.erase(it);
  m_left.notify_all();
}

uint64_t HidManagerDeliveryGate::Callback() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stored.dwCallback;
}

uint64_t HidManagerDeliveryGate::Context() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stored.context;
}

void HidManagerDeliveryGate::SetCallback(uint64_t dwCallback) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_stored.dwCallback = dwCallback;
  for (auto& route : m_routes) route.second.dwCallback = dwCallback;
}

void HidManagerDeliveryGate::Route(Lane lane, uint32_t devInstance, uint64_t dwCallback,
                                   uint64_t context) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_routes[RouteKey(lane, devInstance)] = Target{dwCallback, context};
}

void HidManagerDeliveryGate::RouteCallback(Lane lane, uint32_t devInstance, uint64_t dwCallback) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_routes.find(RouteKey(lane, devInstance));
  if (it == m_routes.end()) {
    m_routes[RouteKey(lane, devInstance)] = Target{dwCallback, m_stored.context};
  } else {
    it->second.dwCallback = dwCallback;
  }
}

void HidManagerDeliveryGate::Shut() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = false;
  }
  // Late events of this session's devices find nothing from now on.
  GateTable::Instance().Erase(m_id);
}

bool HidManagerDeliveryGate::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_open;
}

void HidManagerDeliveryGate::WaitForRunningCallbacks() {
  const DWORD self = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(m_lock);
  auto othersDone = [&] {
    return std::all_of(m_running.begin(), m_running.end(),
                       [self](DWORD thread) { return thread == self; });
  };
  if (m_left.wait_for(lock, kSlowCallbackReport, othersDone)) return;
  KVX_LOG_INFO("waiting for a device callback to return");
  m_left.wait(lock, othersDone);
  KVX_LOG_INFO("device callback returned");
}

size_t HidManagerDeliveryGate::RunningCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_running.size();
}
