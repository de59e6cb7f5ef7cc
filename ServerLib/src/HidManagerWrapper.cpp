#include "ServerLib/HidManagerWrapper.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "CoherenceModeLib/CoherenceModeHidManager.h"
#include "CommonLib/ChannelTable.h"
#include "CommonLib/Log.h"
#include "CommonLib/SessionSystem.h"
#include "ServerLib/DisconnectedHidManager.h"
#include "ServerLib/ErrorHidManagerBase.h"
#include "ServerLib/FileOperationWrapper.h"
#include "ServerLib/HidManagerModeHelper.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"

namespace {

constexpr UINT kSessionChangeMessage = 0x2B1;  // WM_WTSSESSION_CHANGE
// Posted by Open to the wrapper's own window: announce the devices found at Open (wParam: the
// event generation of that Open).
constexpr UINT kAnnounceDevicesMessage = WM_APP + 0x2B1;
constexpr size_t kMaxEventText = 4096;

uint64_t NowSeconds() { return static_cast<uint64_t>(std::time(nullptr)); }

}  // namespace

// What the inner managers' callback reaches: cut by the destructor (exclusively, so it waits
// for events in progress). It lives as long as any manager the wrapper built.
struct HidManagerWrapper::CallbackLink {
  SRWLOCK lock = SRWLOCK_INIT;
  HidManagerWrapper* wrapper = nullptr;
};

// What the remote device-operation extension informs: the wrapper while it lives. The extension
// may outlive the wrapper (a host keeps the expansion), so it reaches the wrapper through the
// link the destructor cuts.
class HidManagerWrapper::LinkedDeviceInfoSettingSink final : public IDeviceInfoSettingSink {
 public:
  explicit LinkedDeviceInfoSettingSink(std::shared_ptr<CallbackLink> link) : m_link(std::move(link)) {}

  void SetState_EnableDeviceConnectedWithDeviceInfo(bool enable) override {
    ::AcquireSRWLockShared(&m_link->lock);
    if (m_link->wrapper != nullptr) m_link->wrapper->SetState_EnableDeviceConnectedWithDeviceInfo(enable);
    ::ReleaseSRWLockShared(&m_link->lock);
  }

 private:
  const std::shared_ptr<CallbackLink> m_link;
};

// The process-wide not-supported manager, which is never deleted, as the extensions watch it.
static std::shared_ptr<CHidManagerBase> NotSupportedForExtensions() {
  static const std::shared_ptr<CHidManagerBase> manager(&SharedNotSupportedHidManager(),
                                                        [](CHidManagerBase*) {});
  return manager;
}

// A device event as the caller gets it, with copies of the records its pointers name, since
// it may be delivered after the manager's callback has returned.
struct HidManagerWrapper::LiveEvent {
  uint32_t devInstance = 0;
  uint32_t devId = 0;
  uint32_t uMsg = 0;
  uint64_t dwParam1 = 0;
  uint64_t dwParam2 = 0;
  HidDeviceCallback callback = nullptr;
  uint64_t context = 0;
  uint64_t generation = 0;
  std::vector<uint8_t> record;  // the bytes dwParam1 or dwParam2 points to
  bool recordInParam1 = false;

  void KeepRecord(uint64_t pointer, size_t size, bool inParam1) {
    if (pointer == 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(pointer));
    record.assign(bytes, bytes + size);
    recordInParam1 = inParam1;
  }
  void KeepText(uint64_t pointer) {
    if (pointer == 0) return;
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(pointer));
    record.assign(text, text + strnlen(text, kMaxEventText));
    record.push_back(0);
    recordInParam1 = true;
  }
  void Deliver() const {
    uint64_t param1 = dwParam1;
    uint64_t param2 = dwParam2;
    if (!record.empty()) {
      const uint64_t pointer = reinterpret_cast<uintptr_t>(record.data());
      (recordInParam1 ? param1 : param2) = pointer;
    }
    callback(devInstance, devId, uMsg, param1, param2, context);
  }
};

// The switch's own events, prepared under the state lock and raised after it.
struct HidManagerWrapper::SwitchEvents {
  HidDeviceCallback callback = nullptr;
  uint64_t context = 0;
  bool hasCallback = false;
  std::vector<DeviceListItem> removed;
  std::optional<HidManagerMode> modeChanged;
  bool openEvents = false;
  std::vector<DeviceListItem> connected;
  std::vector<_KVXUSB_DeviceDescription> descriptions;
  std::optional<RedirectionServerExpansion::TelemetryValues> telemetry;
};

class HidManagerWrapper::NotificationHiddenWindow : public HiddenWindow {
 public:
  ~NotificationHiddenWindow() override { UnregisterNotification(); }

  void RegisterNotification() {
    KVX_TRACE("HidManagerWrapper::NotificationHiddenWindow::RegisterNotification");
    if (SessionSystem().WTSRegisterSessionNotification(Handle(), NOTIFY_FOR_THIS_SESSION)) {
      m_registered = true;
    } else {
      KVX_LOG_ERROR_CODE(::GetLastError(), "WTSRegisterSessionNotification failed");
    }
  }

 private:
  void UnregisterNotification() {
    if (!m_registered) return;
    m_registered = false;
    if (!SessionSystem().WTSUnRegisterSessionNotification(Handle())) {
      KVX_LOG_ERROR_CODE(::GetLastError(), "WTSUnRegisterSessionNotification failed");
    }
  }

  bool m_registered = false;
};

// --- Construction and destruction -------------------------------------------------------------

HidManagerWrapper::HidManagerWrapper(std::shared_ptr<RedirectionServerExpansion> expansion,
                                     std::optional<HidManagerMode> override,
                                     std::shared_ptr<FileOperationWrapper> fileOperations)
    : HidManagerWrapper(std::move(expansion), override, std::move(fileOperations), Options()) {}

HidManagerWrapper::HidManagerWrapper(std::shared_ptr<RedirectionServerExpansion> expansion,
                                     std::optional<HidManagerMode> override,
                                     std::shared_ptr<FileOperationWrapper> fileOperations,
                                     Options options)
    : m_expansion(std::move(expansion)),
      m_override(override),
      m_fileOperations(std::move(fileOperations)),
      m_buildInnerManager(options.buildInnerManager ? std::move(options.buildInnerManager)
                                                    : InnerManagerBuilder(&BuildInnerManager)),
      m_releaseWaitMs(options.releaseWaitMs),
      m_detection(m_expansion, override, std::move(options.detection)),
      m_window(std::make_unique<NotificationHiddenWindow>()),
      m_link(std::make_shared<CallbackLink>()) {
  m_link->wrapper = this;
  KVX_TRACE("HidManagerWrapper::HidManagerWrapper");
  KVX_LOG_VALUE("IsWindowsServer2019OrLater", "%s", m_detection.ServerFlag() ? "true" : "false");
  RequestShutdownEvent(RemoteChannelId::FirstChannel);  // the map exists before the first switch
  m_detection.OpenBlock();
  Initialize();
}

HidManagerWrapper::~HidManagerWrapper() {
  KVX_TRACE("HidManagerWrapper::~HidManagerWrapper");
  TearDown();
}

void HidManagerWrapper::TearDown() {
  // No session message may start a switch while the rest goes.
  m_window.reset();
  // The file-operation worker may be inside the inner manager: it ends first.
  if (m_fileOperations) {
    m_fileOperations->Stop();
    m_fileOperations->CloseInternal();
  }
  std::shared_ptr<CHidManagerBase> inner;
  {
    std::lock_guard<CriticalSection> lock(m_innerLock);
    inner.swap(m_inner);
  }
  if (inner) m_retired.push_back(std::move(inner));
  ReleaseRetiredManagers(m_releaseWaitMs);
  ::AcquireSRWLockExclusive(&m_link->lock);
  m_link->wrapper = nullptr;
  ::ReleaseSRWLockExclusive(&m_link->lock);
}

HWND HidManagerWrapper::NotificationWindow() const { return m_window ? m_window->Handle() : nullptr; }

void HidManagerWrapper::Initialize() {
  KVX_TRACE("HidManagerWrapper::Initialize");
  if (m_window->Create(::GetModuleHandleW(nullptr))) {
    m_window->SetMessageHandler([this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
      return OnWindowMessage(message, wParam, lParam, result);
    });
    m_window->RegisterNotification();
  } else {
    KVX_LOG_ERROR("", "failed to create hidden window");
  }
  SessionModeDecision decision = m_detection.DetectSessionType(
      HidManagerWrapperState::DetectionSource::Initialization, std::nullopt, m_sessionLocked.load(),
      m_history);
  const HidManagerMode mode = decision.mode.value_or(HidManagerMode::NotSupported);
  CreateInternalHidManager(mode, std::move(decision.telemetry));
  // The detection never hands a stored 12 to a new wrapper, so this 12 was found here: the
  // session offers no way to the devices, and later notifications would not change that.
  if (mode == HidManagerMode::NotSupported) m_sessionEventsEnabled = false;
}

// --- Session notifications ----------------------------------------------------------------

bool HidManagerWrapper::OnWindowMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  if (message == kAnnounceDevicesMessage) {
    result = 0;
    AnnounceDevicesFoundAtOpen(static_cast<uint64_t>(wParam));
    return true;
  }
  if (message != kSessionChangeMessage) return false;
  result = 0;
  if (!m_sessionEventsEnabled) return false;
  using Source = HidManagerWrapperState::DetectionSource;
  struct Row {
    const char* text;
    bool push;
    std::optional<Source> source;
    bool passEvent;
  };
  static const std::map<WPARAM, Row> rows = {
      {1, {"WM_WTSSESSION_CHANGE: WTS_CONSOLE_CONNECT", true, std::nullopt, false}},
      {2, {"WM_WTSSESSION_CHANGE: WTS_CONSOLE_DISCONNECT", true, Source::SessionDisconnected, false}},
      {3, {"WM_WTSSESSION_CHANGE: WTS_REMOTE_CONNECT", true, Source::SessionConnected, true}},
      {4, {"WM_WTSSESSION_CHANGE: WTS_REMOTE_DISCONNECT", true, Source::SessionDisconnected, false}},
      {5, {"WM_WTSSESSION_CHANGE: WTS_SESSION_LOGON", false, std::nullopt, false}},
      {6, {"WM_WTSSESSION_CHANGE: WTS_SESSION_LOGOFF", false, std::nullopt, false}},
      {7, {"WM_WTSSESSION_CHANGE: WTS_SESSION_LOCK", true, Source::SessionDisconnected, false}},
      {8, {"WM_WTSSESSION_CHANGE: WTS_SESSION_UNLOCK", true, Source::SessionConnected, false}},
      {9, {"WM_WTSSESSION_CHANGE: WTS_SESSION_REMOTE_CONTROL", false, std::nullopt, false}},
  };
  const auto found = rows.find(wParam);
  if (found == rows.end()) {
    KVX_LOG_INFO("WM_WTSSESSION_CHANGE: UNKNWON");
    return true;
  }
  const Row& row = found->second;
  KVX_LOG_INFO(row.text);
  if (wParam == WtsEvent::kSessionLock) m_sessionLocked = true;
  if (row.push) PushSessionEvent(m_history, wParam, NowSeconds());
  if (row.source) RunDetection(*row.source, row.passEvent ? std::optional<uint64_t>(wParam) : std::nullopt);
  return true;
}

void HidManagerWrapper::RunDetection(HidManagerWrapperState::DetectionSource source,
                                     std::optional<uint64_t> wtsEvent) {
  SessionModeDecision decision =
      m_detection.DetectSessionType(source, wtsEvent, m_sessionLocked.load(), m_history);
  if (decision.mode) CreateInternalHidManager(*decision.mode, std::move(decision.telemetry));
}

// --- The switch ------------------------------------------------------------------------------

void HidManagerWrapper::CreateInternalHidManager(
    HidManagerMode mode, std::optional<RedirectionServerExpansion::TelemetryValues> telemetry) {
  KVX_TRACE("HidManagerWrapper::CreateInternalHidManager");
  const std::wstring_view name = HidManagerModeHelper::ToString(mode);
  KVX_LOG_PARAM("newMode", "%S", std::wstring(name).c_str());
  std::lock_guard<CriticalSection> serialised(m_switchLock);
  SwitchEvents events;
  events.telemetry = std::move(telemetry);
  m_switching = true;
  if (TakeDownOldManager(mode, events)) BringUpNewManager(mode, events);
  m_switching = false;
  RaiseSwitchEvents(events);
  ReleaseRetiredManagers(0);
}

// Steps up to the old manager's close. The old manager is closed outside the state lock: its
// close waits for its callbacks, and a caller's handler inside one may be recording.
bool HidManagerWrapper::TakeDownOldManager(HidManagerMode mode, SwitchEvents& events) {
  bool sameMode = false;
  std::optional<HidManagerMode> lastMode;
  m_state.change([&](HidManagerState& state) {
    KVX_TRACE("HidManagerWrapper::CreateInternalHidManager/change");
    if (state.lastMode == mode) {
      KVX_LOG_VALUE("re-using last mode", "%S", std::wstring(HidManagerModeHelper::ToString(mode)).c_str());
      sameMode = true;
      return;
    }
    {
      std::lock_guard<CriticalSection> lock(m_eventLock);
      ++m_generation;  // events of the old manager still on their way are dropped
      m_holdingEvents = true;
    }
    lastMode = state.lastMode;
    if (state.open) {
      KVX_LOG_INFO("sending disconnected events");
      events.hasCallback = state.open->callback != nullptr;
      events.callback = state.open->callback;
      events.context = state.open->context;
      events.removed = m_deviceList.copy();
    }
    m_deviceList.change([](std::vector<DeviceListItem>& list) { list.clear(); });
    if (m_expansion->EnableFileOperations && m_fileOperations) {
      KVX_LOG_INFO("closing file operation");
      m_fileOperations->Stop();
      m_fileOperations->CloseInternal();
    }
  });
  if (sameMode) return false;

  std::shared_ptr<CHidManagerBase> old;
  {
    std::lock_guard<CriticalSection> lock(m_innerLock);
    old.swap(m_inner);
  }
  if (old) {
    if (m_expansion->TurnOffLedsOnDisconnect && lastMode == HidManagerMode::Local &&
        mode == HidManagerMode::Disconnected) {
      KVX_LOG_INFO("turning off all LEDs");
      old->SetLED(0, 0, 0, KVXUSB_LED_ALL_OFF);
    }
    KVX_LOG_INFO("closing old internal HidManager");
    old->Close(0);
    m_retired.push_back(std::move(old));
  }
  return true;
}

void HidManagerWrapper::BringUpNewManager(HidManagerMode mode, SwitchEvents& events) {
  m_state.change([&](HidManagerState& state) {
    InnerManager inner = m_buildInnerManager(mode, m_expansion);
    if (!inner.manager) {
      KVX_LOG_ERROR_CODE(static_cast<uint32_t>(mode), "Unexpected HidManagerMode");
      // The old manager is about to go: the extension must not keep pointing at it.
      m_expansion->CreateDeviceOperationExtensionForLocal(NotSupportedForExtensions());
      // Without a manager there is no mode to keep: the next detection of the old one rebuilds it.
      state.lastMode.reset();
      return;
    }
    if (!AttachNewManager(mode, state, inner)) return;
    KVX_LOG_INFO("new internal HidManager instance: created");
    const bool restore = mode == HidManagerMode::Local || HidManagerModeHelper::IsRemoteMode(mode) ||
                         mode == HidManagerMode::RegistryCompatibility;
    if (restore) {
      ReOpen(state, *inner.manager, events);
      if (state.open && m_expansion->EnableFileOperations && m_fileOperations) {
        KVX_LOG_INFO("re-starting file operations");
        m_fileOperations->Start();
      }
    }
    KVX_LOG_INFO("saving new state");
    {
      std::lock_guard<CriticalSection> lock(m_innerLock);
      m_inner = inner.manager;
    }
    if (mode == HidManagerMode::Disconnected) RequestDispatcherShutdown(state.lastMode);
    m_sessionEventsEnabled = mode != HidManagerMode::RegistryCompatibility;
    state.lastMode = mode;
    events.modeChanged = mode;
  });
}

// Wraps the new manager so that the last reference also drops the link to this wrapper, and
// connects file operations and the device-operation extension to it.
bool HidManagerWrapper::AttachNewManager(HidManagerMode mode, HidManagerState&, InnerManager& inner) {
  std::shared_ptr<CHidManagerBase> built = std::move(inner.manager);
  CHidManagerBase* raw = built.get();
  inner.manager = std::shared_ptr<CHidManagerBase>(
      raw, [built = std::move(built), link = m_link](CHidManagerBase*) mutable {
        // A manager that someone else still owns may call back after this: the link its
        // callbacks reach must outlive it, so it is kept for good (a few bytes).
        if (built.use_count() > 1) static_cast<void>(new std::shared_ptr<CallbackLink>(std::move(link)));
        built.reset();
        link.reset();
      });
  const bool files = m_expansion->EnableFileOperations && m_fileOperations;
  const bool local = mode == HidManagerMode::Local;
  const bool remote = HidManagerModeHelper::IsRemoteMode(mode) || mode == HidManagerMode::RegistryCompatibility;
  if (local) {
    KVX_LOG_INFO("creating local internal HidManager");
  } else if (mode == HidManagerMode::Disconnected) {
    KVX_LOG_INFO("creating disconnected internal HidManager");
  } else if (mode == HidManagerMode::NotSupported) {
    KVX_LOG_INFO("creating not-supported internal HidManager");
  } else if (mode == HidManagerMode::RegistryCompatibility) {
    KVX_LOG_INFO("creating compatibility internal HidManager");
  } else if (remote) {
    KVX_LOG_INFO("creating remote internal HidManager");
  }
  if (remote && inner.server) {
    if (files) m_fileOperations->CreateRemoteInternal(std::shared_ptr<HidManagerRemoteServer>(inner.manager, inner.server));
    m_expansion->CreateDeviceOperationExtensionForRemote(
        std::shared_ptr<HidManagerRemoteServer>(inner.manager, inner.server),
        std::make_shared<LinkedDeviceInfoSettingSink>(m_link));
  } else {
    // A remote mode without a server is a test's manager: it is served as a local one.
    if (files && (local || remote)) m_fileOperations->CreateLocalInternal(raw);
    m_expansion->CreateDeviceOperationExtensionForLocal(inner.manager);
  }
  m_innerIsNextHop = remote && inner.server != nullptr;
  if (local || remote) m_sessionLocked = false;
  if (remote && mode != HidManagerMode::RegistryCompatibility) ResetDispatcherShutdown();
  return true;
}

void HidManagerWrapper::ReOpen(HidManagerState& state, CHidManagerBase& manager, SwitchEvents& events) {
  KVX_LOG_INFO("new internal HidManager instance: restore possible");
  if (!state.open) return;
  KVX_LOG_INFO("new internal HidManager instance: has saved open state");
  KVX_LOG_INFO("re-opening");
  const SavedOpen& open = *state.open;
  const HidManagerError opened = manager.Open(
      open.hidDevId, HidDeviceCallbackToValue(&LibraryDeviceCallback), open.hInstance,
      open.bOlympusSupport, reinterpret_cast<uintptr_t>(m_link.get()), open.orvelloSupport,
      open.quenmarkSupport, open.dolvane4Support);
  if (opened != ERR_NONE) {
    KVX_LOG_ERROR_CODE(opened, "Open failed in re-open");
    return;
  }
  if (state.activation) {
    KVX_LOG_INFO("activating");
    const HidManagerError result = manager.Activate(*state.activation, 0);
    if (result != ERR_NONE) KVX_LOG_ERROR_CODE(result, "Activate failed in re-open");
  }
  if (state.gqtConfigurationFlags) {
    KVX_LOG_INFO("GQTConfigurationFlags");
    const HidManagerError result = manager.SetGQTConfiguration(*state.gqtConfigurationFlags);
    if (result != ERR_NONE) KVX_LOG_ERROR_CODE(result, "GQTConfigurationFlags failed in re-open");
  }
  bool fetchDescriptions = false;
  if (state.deviceInfoSetting) {
    KVX_LOG_INFO("enabling device info");
    const HidManagerError result = manager.EnableDeviceConnectedWithDeviceInfo(*state.deviceInfoSetting);
    if (result == ERR_NONE) {
      fetchDescriptions = true;
    } else {
      KVX_LOG_ERROR_CODE(result, "EnableDeviceConnectedWithDeviceInfo failed in re-open");
    }
  }
  BuildNewDeviceList(manager);
  if (fetchDescriptions) {
    KVX_LOG_INFO("getting device info");
    const HidManagerError result = manager.GetAllDeviceDescriptions(events.descriptions);
    if (result != ERR_NONE) KVX_LOG_ERROR_CODE(result, "GetAllDeviceDescriptions failed in re-open");
  }
  events.openEvents = true;
  events.hasCallback = open.callback != nullptr;
  events.callback = open.callback;
  events.context = open.context;
  events.connected = m_deviceList.copy();
}

// Outside every lock, in order: removals, the mode change, arrivals, drive-ready, reconnected,
// the telemetry; then the live events that waited for them.
void HidManagerWrapper::RaiseSwitchEvents(SwitchEvents& events) {
  for (const DeviceListItem& item : events.removed) {
    if (!events.hasCallback) {
      KVX_LOG_ERROR("", "Cannot forward library message: no callback");
      continue;
    }
    events.callback(item.devInstance, item.devId, KVXUSB_MSG_DEVICE_CHANGE,
                    KVXUSB_DBT_DEVICEREMOVECOMPLETE, 0, events.context);
  }
  if (events.modeChanged) m_expansion->RaiseModeChangedEvent(*events.modeChanged);
  if (events.openEvents) {
    KVX_LOG_INFO("raising events");
    if (!events.hasCallback) {
      KVX_LOG_INFO("no callback to open events");
    } else {
      KVX_LOG_INFO("raising connected events");
      for (const DeviceListItem& item : events.connected) {
        const auto match = std::find_if(events.descriptions.begin(), events.descriptions.end(),
                                        [&](const _KVXUSB_DeviceDescription& description) {
                                          return description.dwDevInstance == item.devInstance;
                                        });
        KVXUSB_DBT_DEVICEARRIVAL arrival{};
        uint64_t record = 0;
        if (match != events.descriptions.end()) {
          arrival.Description = *match;
          // The device count of the list at the re-open; the two bytes after it stay 0.
          arrival.wNumberOfDevices = static_cast<uint16_t>(events.connected.size());
          record = reinterpret_cast<uintptr_t>(&arrival);
        }
        events.callback(item.devInstance, item.devId, KVXUSB_MSG_DEVICE_CHANGE,
                        KVXUSB_CONNECT_ARRIVED, record, events.context);
      }
      KVX_LOG_INFO("raising ready events");
      for (const DeviceListItem& item : events.connected) {
        if (item.deviceData.empty()) continue;
        events.callback(item.devInstance, item.devId, KVXUSB_MSG_DRIVE_READY,
                        reinterpret_cast<uintptr_t>(item.deviceData.c_str()), 0, events.context);
      }
      KVX_LOG_INFO("raising remote reconnected event");
      events.callback(0, 0, KVXUSB_MSG_REMOTE_RECONNECTED, 0, 0, events.context);
    }
  }
  if (events.telemetry && m_expansion->TelemetryCallback) {
    m_expansion->TelemetryCallback(L"Session type", *events.telemetry);
  }
  KVX_TRACE("HidManagerWrapper::CreateInternalHidManager/change end");
  ReleaseHeldEvents();
}

void HidManagerWrapper::ReleaseHeldEvents() {
  for (;;) {
    std::deque<LiveEvent> batch;
    {
      std::lock_guard<CriticalSection> lock(m_eventLock);
      if (m_heldEvents.empty()) {
        m_holdingEvents = false;
        return;
      }
      batch.swap(m_heldEvents);
    }
    for (const LiveEvent& event : batch) event.Deliver();
  }
}

void HidManagerWrapper::BuildNewDeviceList(CHidManagerBase& manager) {
  KVX_TRACE("HidManagerWrapper::BuildNewDeviceList");
  const uint32_t count = manager.GetNumHidDevices(0);
  KVX_LOG_VALUE("deviceCount", "%u", count);
  std::vector<DeviceListItem> list;
  for (uint32_t index = 0; index < count && index < 0x10000; ++index) {
    _KVXUSB_DeviceInfo info{};
    const HidManagerError result = manager.GetDeviceInfo(index, &info);
    if (result != ERR_NONE) {
      KVX_LOG_ERROR_CODE(result, "BuildNewDeviceList/GetDeviceInfo");
      continue;
    }
    const bool listed = std::any_of(list.begin(), list.end(), [&](const DeviceListItem& item) {
      return item.devInstance == info.dwDevInstance;
    });
    if (listed) continue;
    list.push_back({info.dwDevInstance, info.dwDevId,
                    std::string(info.strDeviceData, strnlen(info.strDeviceData, sizeof(info.strDeviceData)))});
  }
  m_deviceList.change([&](std::vector<DeviceListItem>& items) { items = std::move(list); });
}

// Old managers are let go here, on the wrapper's thread, once no call holds them any more.
void HidManagerWrapper::ReleaseRetiredManagers(DWORD waitMs) {
  const ULONGLONG deadline = ::GetTickCount64() + waitMs;
  for (;;) {
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [](const std::shared_ptr<CHidManagerBase>& manager) {
                                     return manager.use_count() == 1;
                                   }),
                    m_retired.end());
    if (m_retired.empty() || ::GetTickCount64() >= deadline) break;
    ::Sleep(1);
  }
  if (waitMs == 0 || m_retired.empty()) return;
  // Calls that never return keep their manager: it is left alive rather than freed under them.
  KVX_LOG_ERROR_CODE(static_cast<uint32_t>(m_retired.size()), "HidManager still in use, left alive");
  for (auto& manager : m_retired) static_cast<void>(new std::shared_ptr<CHidManagerBase>(std::move(manager)));
  m_retired.clear();
}

// --- Device events -------------------------------------------------------------------------

uint64_t HidManagerWrapper::LibraryDeviceCallback(uint32_t devInstance, uint32_t devId, uint32_t uMsg,
                                                  uint64_t dwParam1, uint64_t dwParam2, uint64_t context) {
  auto* link = reinterpret_cast<CallbackLink*>(static_cast<uintptr_t>(context));
  if (!link) return 0;
  ::AcquireSRWLockShared(&link->lock);
  if (link->wrapper) {
    LiveEvent event;
    event.devInstance = devInstance;
    event.devId = devId;
    event.uMsg = uMsg;
    event.dwParam1 = dwParam1;
    event.dwParam2 = dwParam2;
    link->wrapper->OnLibraryEvent(event);
  }
  ::ReleaseSRWLockShared(&link->lock);
  return 0;
}

void HidManagerWrapper::OnLibraryEvent(const LiveEvent& incoming) {
  LiveEvent event = incoming;
  bool forward = false;
  bool dropped = false;
  const auto record = [&](HidManagerState& state) {
    // Between the switch's two turns at the lock the old manager is closing: its events are stale.
    if (m_switching) {
      dropped = true;
      return;
    }
    if (!state.open) {
      KVX_LOG_ERROR("", "Cannot forward library message: not open");
      return;
    }
    if (event.uMsg == KVXUSB_MSG_DEVICE_CHANGE) {
      m_deviceList.change([&](std::vector<DeviceListItem>& list) {
        const auto same = [&](const DeviceListItem& item) { return item.devInstance == event.devInstance; };
        if (IsArrivalConnectCode(event.dwParam1)) {
          if (std::none_of(list.begin(), list.end(), same)) list.push_back({event.devInstance, event.devId, {}});
        } else if (event.dwParam1 == KVXUSB_CONNECT_REMOVED || event.dwParam1 == KVXUSB_CONNECT_REMOVED_FOR_SUSPEND) {
          list.erase(std::remove_if(list.begin(), list.end(), same), list.end());
        }
      });
    }
    if (!state.open->callback) {
      KVX_LOG_ERROR("", "Cannot forward library message: no callback");
      return;
    }
    event.callback = state.open->callback;
    event.context = state.open->context;
    std::lock_guard<CriticalSection> lock(m_eventLock);
    event.generation = m_generation;
    forward = true;
  };
  // A recording call holds the lock only briefly: wait for it. A switch drops the event.
  while (!m_state.try_change(record)) {
    if (m_switching) {
      dropped = true;
      break;
    }
    ::SwitchToThread();
  }
  if (dropped) {
    KVX_LOG_INFO("Failed to access shared state memory in LibraryDeviceCallback, event ignored");
    return;
  }
  if (forward) Forward(event);
}

void HidManagerWrapper::Forward(const LiveEvent& captured) {
  LiveEvent event = captured;
  if (event.uMsg == KVXUSB_MSG_DEVICE_CHANGE && IsArrivalConnectCode(event.dwParam1)) {
    event.KeepRecord(event.dwParam2, sizeof(KVXUSB_DBT_DEVICEARRIVAL), false);
  } else if (event.uMsg == KVXUSB_MSG_BARCODE || event.uMsg == KVXUSB_MSG_DRIVE_READY) {
    event.KeepText(event.dwParam1);
  } else if (event.uMsg == KVXUSB_MSG_3RD_PARTY_DEVICE_CONNECTED) {
    event.KeepRecord(event.dwParam2, sizeof(KVXUSB_3rdPartyDevice), false);
  }
  {
    std::lock_guard<CriticalSection> lock(m_eventLock);
    if (event.generation != m_generation) return;  // a switch came in between: stale
    if (m_holdingEvents) {
      m_heldEvents.push_back(std::move(event));
      return;
    }
  }
  event.Deliver();
}

// --- Recorded operations ---------------------------------------------------------------------

std::shared_ptr<CHidManagerBase> HidManagerWrapper::TakeInner() const {
  std::lock_guard<CriticalSection> lock(m_innerLock);
  return m_inner;
}

// Every call other than Open runs on the inner manager of the moment it starts, held until it
// returns; with none, on the shared not-supported manager (never deleted, so not owned here).
std::shared_ptr<CHidManagerBase> HidManagerWrapper::HoldTarget() const {
  std::shared_ptr<CHidManagerBase> inner = TakeInner();
  if (inner) return inner;
  KVX_LOG_INFO("return not-supported instead of null");
  return std::shared_ptr<CHidManagerBase>(std::shared_ptr<void>(), &SharedNotSupportedHidManager());
}

HidManagerError HidManagerWrapper::Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                                        int32_t bOlympusSupport, uint64_t context,
                                        OrvelloSupport orvelloSupport, QuenmarkSupport quenmarkSupport,
                                        Dolvane4Support dolvane4Support) {
  m_state.change([&](HidManagerState& state) {
    state.open = SavedOpen{hidDevId, HidDeviceCallbackFromValue(dwCallback), hInstance, bOlympusSupport,
                           context, orvelloSupport, quenmarkSupport, dolvane4Support};
  });
  const std::shared_ptr<CHidManagerBase> inner = TakeInner();
  CHidManagerBase& manager = inner ? *inner : SharedNotSupportedHidManager();
  const HidManagerError result = manager.Open(hidDevId, HidDeviceCallbackToValue(&LibraryDeviceCallback),
                                              hInstance, bOlympusSupport, reinterpret_cast<uintptr_t>(m_link.get()),
                                              orvelloSupport, quenmarkSupport, dolvane4Support);
  if (result != ERR_NONE) return result;
  BuildNewDeviceList(manager);
  // The far end of a next hop announces only later arrivals, so the caller would never hear of
  // the devices already there. They are announced from the wrapper's window once the caller's
  // thread pumps again, that is after the caller has finished its own open.
  if (m_innerIsNextHop && m_window && m_window->Handle()) {
    uint64_t generation = 0;
    {
      std::lock_guard<CriticalSection> lock(m_eventLock);
      generation = m_generation;
    }
    if (!::PostMessageW(m_window->Handle(), kAnnounceDevicesMessage, static_cast<WPARAM>(generation), 0)) {
      KVX_LOG_ERROR_CODE(::GetLastError(), "failed to post the announcement of the devices found at open");
    }
  }
  return ERR_NONE;
}

// The devices of the list as arrivals, then the drive-ready of those with device data, as a
// switch announces the devices of its new manager. A switch since the Open announced its own.
void HidManagerWrapper::AnnounceDevicesFoundAtOpen(uint64_t generation) {
  HidDeviceCallback callback = nullptr;
  uint64_t context = 0;
  std::vector<DeviceListItem> devices;
  m_state.change([&](HidManagerState& state) {
    {
      std::lock_guard<CriticalSection> lock(m_eventLock);
      if (generation != m_generation || m_holdingEvents) return;
    }
    if (!state.open || !state.open->callback) return;
    callback = state.open->callback;
    context = state.open->context;
    devices = m_deviceList.copy();
  });
  if (!callback) return;
  KVX_LOG_INFO("raising connected events of the devices found at open");
  for (const DeviceListItem& item : devices) {
    callback(item.devInstance, item.devId, KVXUSB_MSG_DEVICE_CHANGE, KVXUSB_CONNECT_ARRIVED, 0, context);
  }
  for (const DeviceListItem& item : devices) {
    if (item.deviceData.empty()) continue;
    callback(item.devInstance, item.devId, KVXUSB_MSG_DRIVE_READY,
             reinterpret_cast<uintptr_t>(item.deviceData.c_str()), 0, context);
  }
}

HidManagerError HidManagerWrapper::Close(uint32_t hidDevId) {
  m_state.change([](HidManagerState& state) { state.open.reset(); });
  return ForwardTarget()->Close(hidDevId);
}

HidManagerError HidManagerWrapper::Activate(uint32_t hidDevId, uint64_t dwCallback) {
  m_state.change([&](HidManagerState& state) {
    state.activation = hidDevId;
    if (dwCallback != 0 && state.open) state.open->callback = HidDeviceCallbackFromValue(dwCallback);
  });
  const uint64_t callback = dwCallback != 0 ? HidDeviceCallbackToValue(&LibraryDeviceCallback) : 0;
  return ForwardTarget()->Activate(hidDevId, callback);
}

HidManagerError HidManagerWrapper::Deactivate(uint32_t hidDevId) {
  m_state.change([](HidManagerState& state) { state.activation.reset(); });
  return ForwardTarget()->Deactivate(hidDevId);
}

HidManagerError HidManagerWrapper::SetGQTConfiguration(uint32_t flags) {
  m_state.change([&](HidManagerState& state) { state.gqtConfigurationFlags = flags; });
  return ForwardTarget()->SetGQTConfiguration(flags);
}

HidManagerError HidManagerWrapper::EnableDeviceConnectedWithDeviceInfo(int32_t enable) {
  RecordDeviceInfoSetting(enable);
  return ForwardTarget()->EnableDeviceConnectedWithDeviceInfo(enable);
}

void HidManagerWrapper::SetState_EnableDeviceConnectedWithDeviceInfo(bool enable) {
  RecordDeviceInfoSetting(enable ? 1 : 0);
}

void HidManagerWrapper::RecordDeviceInfoSetting(int32_t value) {
  m_state.change([&](HidManagerState& state) { state.deviceInfoSetting = value; });
}

// --- Inner managers and the dispatchers' shutdown events ---------------------------------------

HidManagerWrapper::InnerManager HidManagerWrapper::BuildInnerManager(
    HidManagerMode mode, const std::shared_ptr<RedirectionServerExpansion>& expansion) {
  InnerManager inner;
  if (mode == HidManagerMode::Local) {
    inner.manager = std::make_shared<CoherenceModeHidManager>(true, std::nullopt);
  } else if (HidManagerModeHelper::IsRemoteMode(mode) && !HidManagerModeHelper::IsCompatibilityMode(mode)) {
    auto server = std::make_shared<HidManagerRemoteServer>(mode, expansion);
    inner.server = server.get();
    inner.manager = std::move(server);
  } else if (mode == HidManagerMode::RegistryCompatibility) {
    auto server = std::make_shared<HidManagerRemoteServer>(mode, expansion);
    inner.server = server.get();
    inner.manager = std::move(server);
  } else if (mode == HidManagerMode::Disconnected) {
    inner.manager = std::make_shared<DisconnectedHidManager>();
  } else if (mode == HidManagerMode::NotSupported) {
    inner.manager = std::make_shared<ErrorHidManagerBase<ERR_NOT_SUPPORTED>>();
  }
  return inner;
}

NoCloseEvent& HidManagerWrapper::RequestShutdownEvent(RemoteChannelId channel) {
  static std::map<RemoteChannelId, NoCloseEvent>* const events = [] {
    KVX_TRACE("HidManagerWrapper::CreateRequestDispatcherShutdownEventMap");
    auto* map = new std::map<RemoteChannelId, NoCloseEvent>();
    for (RemoteChannelId id : {RemoteChannelId::FirstChannel, RemoteChannelId::SecondChannel}) {
      NoCloseEvent& event =
          map->emplace(id, NoCloseEvent(RemoteChannelTable::Get(id).RequestShutdownEvent)).first->second;
      if (!event.Create()) {
        KVX_LOG_ERROR_CODE(static_cast<uint32_t>(id), "Failed to create RequestDispatcherShutdownEvent");
      }
    }
    return map;
  }();
  return events->at(channel);
}

void HidManagerWrapper::ResetDispatcherShutdown() {
  KVX_TRACE("HidManagerWrapper::ResetDispatcherShutdown");
  RequestShutdownEvent(RemoteChannelId::FirstChannel).Reset();
  RequestShutdownEvent(RemoteChannelId::SecondChannel).Reset();
}

void HidManagerWrapper::RequestDispatcherShutdown(std::optional<HidManagerMode> lastMode) {
  KVX_TRACE("HidManagerWrapper::RequestDispatcherShutdown");
  if (!lastMode) return;
  const uint32_t mode = static_cast<uint32_t>(*lastMode);
  KVX_LOG_PARAM("mode", "%u", mode);
  if (mode >= 4 && mode <= 6) RequestShutdownEvent(RemoteChannelId::SecondChannel).Set();
  if (mode >= 7 && mode <= 9) RequestShutdownEvent(RemoteChannelId::FirstChannel).Set();
}
