// The simulated HID bus: devices, their control by tests, the timer.
#include "SimHidBusState.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace simbus {

// {4D1E55B2-F16F-11CF-88CB-001111000030}
const GUID kHidInterfaceGuid = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

ReportMatcher MatchPrefix(Bytes prefix) {
  return [prefix = std::move(prefix)](const Bytes& written) {
    return written.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), written.begin());
  };
}

ReportMatcher MatchAny() {
  return [](const Bytes&) { return true; };
}

bool SamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(),
                                                  static_cast<int>(a.size()), b.data(),
                                                  static_cast<int>(b.size())) == CSTR_EQUAL;
}

uint32_t ReadBits(const uint8_t* report, size_t length, unsigned offset, unsigned size) {
  uint32_t value = 0;
  for (unsigned i = 0; i < size && i < 32; ++i) {
    unsigned bit = offset + i;
    if (bit / 8 >= length) break;
    if (report[bit / 8] & (1u << (bit % 8))) value |= 1u << i;
  }
  return value;
}

void WriteBits(uint8_t* report, size_t length, unsigned offset, unsigned size, uint32_t value) {
  for (unsigned i = 0; i < size && i < 32; ++i) {
    unsigned bit = offset + i;
    if (bit / 8 >= length) break;
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    if (value & (1u << i)) {
      report[bit / 8] |= mask;
    } else {
      report[bit / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

// ---- State ------------------------------------------------------------------------------------

Device* SimHidBus::State::FindDeviceLocked(SimHidBus::DeviceId id) const {
  auto it = devices.find(id);
  return it == devices.end() ? nullptr : it->second.get();
}

Device& SimHidBus::State::DeviceLocked(SimHidBus::DeviceId id) const {
  Device* device = FindDeviceLocked(id);
  if (device == nullptr) throw std::out_of_range(fmt::format("no simulated device {}", id));
  return *device;
}

Device* SimHidBus::State::FindDeviceByPathLocked(const std::string& path) const {
  for (const auto& entry : devices) {
    if (SamePath(entry.second->path, path)) return entry.second.get();
  }
  return nullptr;
}

std::shared_ptr<Open> SimHidBus::State::FindOpenLocked(HANDLE handle) const {
  auto it = opens.find(handle);
  return it == opens.end() ? nullptr : it->second;
}

Device* SimHidBus::State::LiveDeviceLocked(const Open& open) const {
  Device* device = FindDeviceLocked(open.device);
  if (device == nullptr || !device->present || device->generation != open.generation) {
    return nullptr;
  }
  return device;
}

SimHidBus::DeviceId SimHidBus::State::AttachLocked(const SimDeviceSpec& spec) {
  auto device = std::make_unique<Device>();
  device->id = nextDeviceId++;
  device->spec = spec;
  device->installed = spec.installed;
  device->responder = std::move(device->spec.responder);  // kept once, where it is replaced
  device->present = true;
  device->generation = 1;

  // The device tree: composite USB device <- USB interface <- HID collection.
  std::string compositeId = spec.compositeId.empty()
                                ? fmt::format("USB\\VID_{:04X}&PID_{:04X}\\SIM{:04}",
                                              spec.vendorId, spec.productId, device->id)
                                : spec.compositeId;
  DEVINST composite = 0;
  auto known = composites.find(compositeId);
  if (known != composites.end()) {
    composite = known->second;
  } else {
    composite = nextDevInst++;
    nodes[composite] = Node{compositeId, 1};
    composites[compositeId] = composite;
  }
  int interfaceNumber = compositeInterfaces[composite]++;
  DEVINST usbInterface = nextDevInst++;
  nodes[usbInterface] =
      Node{fmt::format("USB\\VID_{:04X}&PID_{:04X}&MI_{:02}\\SIM&{:04}", spec.vendorId,
                       spec.productId, interfaceNumber, device->id),
           composite};
  device->devInst = nextDevInst++;
  nodes[device->devInst] =
      Node{fmt::format("HID\\VID_{:04X}&PID_{:04X}&MI_{:02}\\SIM&{:04}&0000", spec.vendorId,
                       spec.productId, interfaceNumber, device->id),
           usbInterface};

  device->path = spec.path.empty()
                     ? fmt::format("\\\\?\\hid#vid_{:04x}&pid_{:04x}&mi_{:02}#sim&{:04}#"
                                   "{{4d1e55b2-f16f-11cf-88cb-001111000030}}",
                                   spec.vendorId, spec.productId, interfaceNumber, device->id)
                     : spec.path;
  SimHidBus::DeviceId id = device->id;
  devices[id] = std::move(device);
  return id;
}

void SimHidBus::State::AddMessageLocked(std::vector<Message>& messages, HWND window,
                                        UINT message, WPARAM wParam,
                                        std::vector<uint8_t> payload) {
  LPARAM lParam = 0;
  if (!payload.empty()) {
    broadcasts.push_back(std::make_unique<std::vector<uint8_t>>(std::move(payload)));
    lParam = reinterpret_cast<LPARAM>(broadcasts.back()->data());
  }
  messages.push_back(Message{window, message, wParam, lParam});
}

namespace {

std::vector<uint8_t> InterfaceBroadcast(HWND window, const GUID& classGuid,
                                        const std::string& path) {
  std::vector<uint8_t> payload;
  if (::IsWindowUnicode(window)) {
    std::wstring wide(path.begin(), path.end());
    size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                  (wide.size() + 1) * sizeof(wchar_t);
    payload.assign(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)), 0);
    auto* data = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(payload.data());
    data->dbcc_size = static_cast<DWORD>(size);
    data->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    data->dbcc_classguid = classGuid;
    std::copy(wide.begin(), wide.end(), data->dbcc_name);
  } else {
    size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1;
    payload.assign(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)), 0);
    auto* data = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(payload.data());
    data->dbcc_size = static_cast<DWORD>(size);
    data->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    data->dbcc_classguid = classGuid;
    std::copy(path.begin(), path.end(), data->dbcc_name);
  }
  return payload;
}

std::vector<uint8_t> HandleBroadcast(HANDLE handle, HDEVNOTIFY notification) {
  std::vector<uint8_t> payload(sizeof(DEV_BROADCAST_HANDLE), 0);
  auto* data = reinterpret_cast<DEV_BROADCAST_HANDLE*>(payload.data());
  data->dbch_size = sizeof(DEV_BROADCAST_HANDLE);
  data->dbch_devicetype = DBT_DEVTYP_HANDLE;
  data->dbch_handle = handle;
  data->dbch_hdevnotify = notification;
  data->dbch_nameoffset = -1;
  return payload;
}

bool WantsInterface(const Registration& registration, const GUID& classGuid) {
  return !registration.forHandle &&
         (registration.allClasses || ::IsEqualGUID(registration.interfaceClass, classGuid));
}

}  // namespace

void SimHidBus::State::ArrivalLocked(const Device& device, std::vector<Message>& messages) {
  for (const auto& entry : registrations) {
    const Registration& registration = entry.second;
    const GUID& classGuid = InterfaceClassOf(device);
    if (!WantsInterface(registration, classGuid)) continue;
    AddMessageLocked(messages, registration.window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                     InterfaceBroadcast(registration.window, classGuid, device.path));
  }
}

void SimHidBus::State::DetachLocked(Device& device, std::vector<Message>& messages) {
  if (!device.present) return;
  for (auto& entry : opens) {
    Open& open = *entry.second;
    if (open.device == device.id && open.generation == device.generation) {
      CompleteAllLocked(open, ERROR_DEVICE_NOT_CONNECTED);
      open.queue.clear();
    }
  }
  device.present = false;
  // Windows reports the removal to the handle registrations first, then to the interface
  // class registrations.
  for (const auto& entry : registrations) {
    const Registration& registration = entry.second;
    if (!registration.forHandle || registration.device != device.id ||
        registration.generation != device.generation) {
      continue;
    }
    AddMessageLocked(messages, registration.window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                     HandleBroadcast(registration.handle, entry.first));
  }
  for (const auto& entry : registrations) {
    const Registration& registration = entry.second;
    const GUID& classGuid = InterfaceClassOf(device);
    if (!WantsInterface(registration, classGuid)) continue;
    AddMessageLocked(messages, registration.window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                     InterfaceBroadcast(registration.window, classGuid, device.path));
  }
}

void SimHidBus::State::SendNow(const std::vector<Message>& messages) {
  for (const Message& message : messages) {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(message.window, message.message, message.wParam, message.lParam,
                          SMTO_NORMAL, 10000, &result);
  }
}

void SimHidBus::State::Deliver(const std::vector<Message>& messages) {
  if (messages.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (delivery == Delivery::Post) {
      outbox.push_back(messages);
      outboxChanged.notify_all();
      return;
    }
  }
  SendNow(messages);
}

void SimHidBus::State::DelivererLoop() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    if (outbox.empty()) {
      outboxChanged.wait(lock);
      continue;
    }
    std::vector<Message> messages = std::move(outbox.front());
    outbox.pop_front();
    lock.unlock();
    SendNow(messages);
    lock.lock();
  }
}

void SimHidBus::State::ScheduleLocked(DWORD delayMs, std::function<void()> work) {
  timed.emplace(std::make_pair(::GetTickCount64() + delayMs, timedSequence++), std::move(work));
  changed.notify_all();
}

void SimHidBus::State::TimerLoop() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    if (timed.empty()) {
      changed.wait(lock);
      continue;
    }
    ULONGLONG now = ::GetTickCount64();
    auto first = timed.begin();
    if (first->first.first > now) {
      changed.wait_for(lock, std::chrono::milliseconds(first->first.first - now));
      continue;
    }
    auto work = std::move(first->second);
    timed.erase(first);
    work();
  }
}

void SimHidBus::State::DeliverInputLocked(Device& device, const Bytes& sent) {
  Bytes cut;
  const Bytes& report = device.shortReadCount > 0 ? CutReport(device, sent, cut) : sent;
  for (auto& entry : opens) {
    Open& open = *entry.second;
    if (open.device != device.id || open.generation != device.generation ||
        (open.access & GENERIC_READ) == 0) {
      continue;
    }
    std::shared_ptr<PendingIo> reader;
    for (const auto& io : open.pending) {
      if (io->isRead) {
        reader = io;
        break;
      }
    }
    if (reader) {
      CompleteLocked(open, reader, ERROR_SUCCESS, &report);
      continue;
    }
    open.queue.push_back(report);
    while (open.queue.size() > open.queueLength) open.queue.pop_front();
  }
}

const Bytes& SimHidBus::State::CutReport(Device& device, const Bytes& sent, Bytes& cut) {
  --device.shortReadCount;
  cut.assign(sent.begin(), sent.begin() + std::min<size_t>(sent.size(), device.shortReadBytes));
  return cut;
}

void SimHidBus::State::CompleteLocked(Open& open, const std::shared_ptr<PendingIo>& io,
                                      DWORD error, const Bytes* data) {
  auto it = std::find(open.pending.begin(), open.pending.end(), io);
  if (it != open.pending.end()) open.pending.erase(it);
  if (io->done) return;
  DWORD bytes = 0;
  if (data != nullptr && io->buffer != nullptr) {
    bytes = static_cast<DWORD>(std::min<size_t>(io->size, data->size()));
    std::copy(data->begin(), data->begin() + bytes, io->buffer);
  } else if (data == nullptr && error == ERROR_SUCCESS) {
    bytes = io->size;  // a write that went through
  }
  io->done = true;
  io->error = error;
  io->bytes = bytes;
  if (io->overlapped != nullptr) {
    io->overlapped->InternalHigh = bytes;
    ::MemoryBarrier();
    io->overlapped->Internal = StatusFromError(error);
    ::SetEvent(io->overlapped->hEvent != nullptr ? io->overlapped->hEvent : open.handle);
  } else {
    ::SetEvent(io->syncDone);
  }
}

void SimHidBus::State::CompleteAllLocked(Open& open, DWORD error) {
  auto pending = open.pending;
  for (const auto& io : pending) CompleteLocked(open, io, error, nullptr);
}

void SimHidBus::State::AcceptOutputLocked(Device& device, const Bytes& report) {
  device.written.push_back(report);
  changed.notify_all();
  for (AnswerRule& rule : device.rules) {
    if (rule.times == 0 || !rule.matcher(report)) continue;
    if (rule.times > 0) --rule.times;
    SendStepsLocked(device, rule.steps);
    return;
  }
  if (device.responder) SendStepsLocked(device, device.responder(report));
}

void SimHidBus::State::SendStepsLocked(Device& device, const std::vector<SimStep>& steps) {
  DWORD due = 0;
  const SimHidBus::DeviceId id = device.id;
  const unsigned generation = device.generation;
  for (const SimStep& step : steps) {
    due += step.delayMs;
    if (due == 0) {
      DeliverInputLocked(device, step.report);
      continue;
    }
    Bytes answer = step.report;
    ScheduleLocked(due, [this, id, generation, answer]() {
      Device* target = FindDeviceLocked(id);
      if (target != nullptr && target->present && target->generation == generation) {
        DeliverInputLocked(*target, answer);
      }
    });
  }
}

// ---- SimHidBus: life ----------------------------------------------------------------------------

SimHidBus::SimHidBus() : m_state(std::make_unique<State>()) {
  m_state->nodes[1] = Node{"HTREE\\ROOT\\0", 0};
  m_state->timer = std::thread([state = m_state.get()]() { state->TimerLoop(); });
  m_state->deliverer = std::thread([state = m_state.get()]() { state->DelivererLoop(); });
}

SimHidBus::~SimHidBus() {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stopping = true;
    m_state->changed.notify_all();
    m_state->outboxChanged.notify_all();
  }
  m_state->timer.join();
  m_state->deliverer.join();
  std::lock_guard<std::mutex> lock(m_state->mutex);
  for (auto& entry : m_state->opens) {
    m_state->CompleteAllLocked(*entry.second, ERROR_OPERATION_ABORTED);
    ::CloseHandle(entry.first);
  }
  m_state->opens.clear();
  for (Preparsed* data : m_state->preparsed) delete data;
  m_state->preparsed.clear();
  for (DevInfoSet* set : m_state->sets) delete set;
  m_state->sets.clear();
}

// ---- SimHidBus: devices ---------------------------------------------------------------------------

SimHidBus::DeviceId SimHidBus::AddDevice(const SimDeviceSpec& spec) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->AttachLocked(spec);
}

SimHidBus::DeviceId SimHidBus::Plug(const SimDeviceSpec& spec) {
  std::vector<Message> messages;
  DeviceId id;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    id = m_state->AttachLocked(spec);
    m_state->ArrivalLocked(m_state->DeviceLocked(id), messages);
  }
  m_state->Deliver(messages);
  return id;
}

void SimHidBus::Replug(DeviceId id) {
  std::vector<Message> messages;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    Device& device = m_state->DeviceLocked(id);
    if (device.present) return;
    device.present = true;
    ++device.generation;
    m_state->ArrivalLocked(device, messages);
  }
  m_state->Deliver(messages);
}

void SimHidBus::Unplug(DeviceId id) {
  std::vector<Message> messages;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->DetachLocked(m_state->DeviceLocked(id), messages);
  }
  m_state->Deliver(messages);
}

namespace {

std::vector<Message> PowerMessages(SimHidBus::State& state, std::vector<WPARAM> events) {
  std::lock_guard<std::mutex> lock(state.mutex);
  std::vector<HWND> windows;
  for (const auto& entry : state.registrations) {
    HWND window = entry.second.window;
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) {
      windows.push_back(window);
    }
  }
  std::vector<Message> messages;
  for (WPARAM event : events) {
    for (HWND window : windows) {
      state.AddMessageLocked(messages, window, WM_POWERBROADCAST, event, {});
    }
  }
  return messages;
}

}  // namespace

void SimHidBus::Suspend() { m_state->Deliver(PowerMessages(*m_state, {PBT_APMSUSPEND})); }

void SimHidBus::Resume(bool userPresent) {
  std::vector<WPARAM> events = {PBT_APMRESUMEAUTOMATIC};
  if (userPresent) events.push_back(PBT_APMRESUMESUSPEND);
  m_state->Deliver(PowerMessages(*m_state, events));
}

void SimHidBus::SetInstalled(DeviceId id, bool installed) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->DeviceLocked(id).installed = installed;
}

void SimHidBus::SetDelivery(Delivery delivery) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->delivery = delivery;
}

std::string SimHidBus::Path(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->DeviceLocked(id).path;
}

DEVINST SimHidBus::DevInst(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->DeviceLocked(id).devInst;
}

bool SimHidBus::IsPresent(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->DeviceLocked(id).present;
}

// ---- SimHidBus: input and output ------------------------------------------------------------------

namespace {

// The report padded to the input length; false when it does not fit.
bool PadInput(const Device& device, const Bytes& report, Bytes& padded) {
  size_t length = device.spec.caps.inputReportByteLength;
  if (length == 0 || report.size() > length) return false;
  padded = report;
  padded.resize(length, 0);
  return true;
}

}  // namespace

bool SimHidBus::PushInputReport(DeviceId id, const Bytes& report) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  Bytes padded;
  if (!device.present || !PadInput(device, report, padded)) return false;
  m_state->DeliverInputLocked(device, padded);
  return true;
}

void SimHidBus::PushInputReportAfter(DeviceId id, DWORD delayMs, const Bytes& report) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  Bytes padded;
  if (!PadInput(device, report, padded)) return;
  State* state = m_state.get();
  unsigned generation = device.generation;
  m_state->ScheduleLocked(delayMs, [state, id, generation, padded]() {
    Device* target = state->FindDeviceLocked(id);
    if (target != nullptr && target->present && target->generation == generation) {
      state->DeliverInputLocked(*target, padded);
    }
  });
}

void SimHidBus::SetInputReport(DeviceId id, const Bytes& report) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (report.empty()) return;
  m_state->DeviceLocked(id).inputReports[report[0]] = report;
}

void SimHidBus::SetFeatureReport(DeviceId id, const Bytes& report) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (report.empty()) return;
  m_state->DeviceLocked(id).featureReports[report[0]] = report;
}

std::vector<Bytes> SimHidBus::WrittenReports(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->DeviceLocked(id).written;
}

std::vector<Bytes> SimHidBus::TakeWrittenReports(DeviceId id) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  std::vector<Bytes> written;
  written.swap(m_state->DeviceLocked(id).written);
  return written;
}

bool SimHidBus::WaitForWrittenReports(DeviceId id, size_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&]() {
    return m_state->DeviceLocked(id).written.size() >= count;
  });
}

std::vector<Bytes> SimHidBus::FeatureReportsSet(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->DeviceLocked(id).featuresSet;
}

void SimHidBus::OnOutputReport(DeviceId id, ReportMatcher matcher, std::vector<SimStep> answer,
                               int times) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->DeviceLocked(id).rules.push_back(
      AnswerRule{std::move(matcher), std::move(answer), times});
}

void SimHidBus::OnOutputReport(DeviceId id, Responder responder) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->DeviceLocked(id).responder = std::move(responder);
}

void SimHidBus::ClearAnswers(DeviceId id) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->DeviceLocked(id).rules.clear();
}

// ---- SimHidBus: faults ------------------------------------------------------------------------------

void SimHidBus::FailOpen(DeviceId id, DWORD error, int count) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  device.failOpenError = error;
  device.failOpenCount = count;
}

void SimHidBus::FailNextRead(DeviceId id, DWORD error, int count) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  device.failReadError = error;
  device.failReadCount = count;
}

void SimHidBus::CompletePendingReads(DeviceId id, DWORD error) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  for (auto& entry : m_state->opens) {
    Open& open = *entry.second;
    if (open.device != device.id) continue;
    auto pending = open.pending;
    for (const auto& io : pending) {
      if (io->isRead) m_state->CompleteLocked(open, io, error, nullptr);
    }
  }
}

void SimHidBus::FailNextWrite(DeviceId id, DWORD error, int count) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  device.failWriteError = error;
  device.failWriteCount = count;
}

void SimHidBus::ShortNextWrite(DeviceId id, DWORD bytes, int count) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  device.shortWriteBytes = bytes;
  device.shortWriteCount = count;
}

void SimHidBus::ShortNextRead(DeviceId id, DWORD bytes, int count) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  device.shortReadBytes = bytes;
  device.shortReadCount = count;
}

void SimHidBus::StallWrites(DeviceId id, bool stall) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->DeviceLocked(id).stallWrites = stall;
}

void SimHidBus::SetCancelMode(DeviceId id, CancelMode mode, DWORD delayMs) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  Device& device = m_state->DeviceLocked(id);
  device.cancelMode = mode;
  device.cancelDelayMs = delayMs;
}

// ---- SimHidBus: observation -------------------------------------------------------------------------

int SimHidBus::OpenHandleCount(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->DeviceLocked(id);
  return static_cast<int>(std::count_if(m_state->opens.begin(), m_state->opens.end(),
                                        [id](const auto& entry) {
                                          return entry.second->device == id;
                                        }));
}

int SimHidBus::PendingReadCount(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->DeviceLocked(id);
  int count = 0;
  for (const auto& entry : m_state->opens) {
    if (entry.second->device != id) continue;
    for (const auto& io : entry.second->pending) count += io->isRead ? 1 : 0;
  }
  return count;
}

int SimHidBus::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return static_cast<int>(m_state->opens.size());
}

int SimHidBus::LivePreparsedDataCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return static_cast<int>(m_state->preparsed.size());
}

int SimHidBus::LiveDeviceInfoSetCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return static_cast<int>(m_state->sets.size());
}

int SimHidBus::NotificationRegistrationCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return static_cast<int>(m_state->registrations.size());
}

int SimHidBus::CancelRequestCount(DeviceId id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->DeviceLocked(id).cancelRequests;
}

// ---- Ready-made devices ---------------------------------------------------------------------------

SimDeviceSpec CommandChannelDevice(USHORT vendorId, USHORT productId, USHORT inputLength,
                                   USHORT outputLength) {
  SimDeviceSpec spec;
  spec.vendorId = vendorId;
  spec.productId = productId;
  spec.caps.usagePage = 0xFFA0;
  spec.caps.usage = 1;
  spec.caps.inputReportByteLength = inputLength;
  spec.caps.outputReportByteLength = outputLength;
  if (inputLength > 1) spec.caps.inputValues.push_back(SimValueField{0xFFA0, 1, 0, 0, 8, 8});
  if (outputLength > 1) spec.caps.outputValues.push_back(SimValueField{0xFFA0, 2, 0, 0, 8, 8});
  return spec;
}

SimDeviceSpec ButtonDevice(USHORT vendorId, USHORT productId, USHORT buttonCount,
                           USHORT inputLength, USHORT outputLength) {
  SimDeviceSpec spec;
  spec.vendorId = vendorId;
  spec.productId = productId;
  spec.caps.usagePage = 0x000C;
  spec.caps.usage = 1;
  spec.caps.inputReportByteLength = inputLength;
  spec.caps.outputReportByteLength = outputLength;
  if (buttonCount > 0) {
    spec.caps.inputButtons.push_back(
        SimButtonField{0x09, 1, static_cast<USAGE>(buttonCount), 0, 0, 8});
  }
  if (outputLength > 1) spec.caps.outputValues.push_back(SimValueField{0x08, 0x4B, 0, 0, 8, 8});
  return spec;
}

}  // namespace simbus
