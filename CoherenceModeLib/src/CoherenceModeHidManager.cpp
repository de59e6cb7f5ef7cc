/*
 * Registers a manager in the shared block while its listener runs and turns the manager's two
 * named events into device switches. Open creates the events; the first Activate creates the
 * hidden window and the block and starts the listener. The listener waits for the published
 * application, takes a slot, and from then on posts a window message for each event.
 * HandleWindowMessage then switches the devices on the window's thread. Each listener start has a
 * run number, carried in the messages and compared with acceptedRun, so that late messages of an
 * earlier run do nothing. Deactivate and the destructor stop the listener, which frees its slot as
 * it leaves.
 */
#include "CoherenceModeLib/CoherenceModeHidManager.h"

#include <array>
#include <stdexcept>
#include <string>

#include "CommonLib/ExceptionGuard.h"
#include "CommonLib/Guid.h"
#include "CommonLib/LastErrorLog.h"
#include "CommonLib/Log.h"
#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/Wait.h"

namespace {

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

void LogIdentifier(const char* name, const std::wstring& identifier) {
  KVX_LOG_VALUE(name, "%s", Narrow(identifier).c_str());
}

}  // namespace

// Everything the listener thread uses: it outlives the manager when a stop gives up waiting.
struct CoherenceRegistration {
  // Members are initialised in the order of their declaration, so `identifier` must stay declared
  // before `block`, whose callback copies it. The callback holds that copy and no pointer to this
  // object.
  CoherenceRegistration(std::wstring id, std::optional<uint64_t> context, std::wstring blockName)
      : identifier(std::move(id)),
        participantContextId(context),
        block(std::move(blockName), [name = identifier](CoherenceModeSharedState* state,
                                                        SharedMemoryInitializationReason reason) {
          CoherenceModeHidManager::OnInitializeSharedMemory(state, reason, name);
        }) {}

  uint64_t ContextOrZero() const { return participantContextId.value_or(0); }

  const std::wstring identifier;
  const std::optional<uint64_t> participantContextId;
  SharedMemory<CoherenceModeSharedState> block;
  ScopedHandle2 activateEvent;    // auto-reset, "<identifier>_Activate"
  ScopedHandle2 deactivateEvent;  // auto-reset, "<identifier>_Deactivate"
  // Opened by the manager's constructor. Empty when there is no participant context or the event
  // could not be opened, and the listener then registers without waiting.
  ScopedHandle2 publishedAppFound;
  // Written once on the engine's thread before the first listener starts, and read by the listener
  // when it posts.
  std::atomic<HWND> window{nullptr};
  // The listener run whose window messages are served; 0 while none is registered.
  std::atomic<uint32_t> acceptedRun{0};
};

// ---------------------------------------------------------------------------------------------
// The listener thread: registration, the event loop, removal.

namespace {

using RegistrationPtr = std::shared_ptr<CoherenceRegistration>;

constexpr DWORD kListenerStopTimeoutMs = StoppableThread::kStopTimeoutMs;

// Finds a registration by its name, as the context id may be shared by several managers. Returns
// -1 when there is none.
int FindSlot(const CoherenceModeSharedState& state, const std::wstring& identifier) {
  for (size_t i = 0; i < CoherenceModeSharedState::kSlotCount; ++i) {
    const CoherenceModeInstance& slot = state.slots[i];
    if (slot.IsInUse() && CoherenceMode::NameOf(slot) == identifier) return static_cast<int>(i);
  }
  return -1;
}

int FindFreeSlot(const CoherenceModeSharedState& state) {
  for (size_t i = 0; i < CoherenceModeSharedState::kSlotCount; ++i) {
    if (!state.slots[i].IsInUse()) return static_cast<int>(i);
  }
  return -1;
}

bool ContextStillRegistered(const CoherenceModeSharedState& state, uint64_t context) {
  for (const CoherenceModeInstance& slot : state.slots) {
    if (slot.IsInUse() && slot.ParticipantContextId == context) return true;
  }
  return false;
}

// Fills a slot and switches the devices of the machine to this context; false when the block is
// invalid or full.
bool AddInstance(CoherenceModeSharedState& state, CoherenceRegistration& registration,
                 uint32_t run) {
  if (!state.IsValid()) {
    KVX_LOG_ERROR("", "shared memory is not valid");
    return false;
  }
  // A second slot under the same name would leave one behind on removal, as FindSlot returns the
  // first match only. The existing slot is taken over by this run, without another activation
  // walk.
  if (FindSlot(state, registration.identifier) >= 0) {
    KVX_LOG_ERROR("", "instance is already in the list");
    registration.acceptedRun = run;
    return true;
  }
  const int free = FindFreeSlot(state);
  if (free < 0) {
    KVX_LOG_ERROR("", "no empty slot found in instance list");
    return false;
  }
  CoherenceModeInstance& slot = state.slots[free];
  CoherenceMode::SetName(slot, registration.identifier);
  slot.ParticipantContextId = registration.ContextOrZero();
  // Has to be set before the listener posts anything: HandleWindowMessage drops messages whose run
  // number is not the accepted one.
  registration.acceptedRun = run;
  KVX_LOG_INFO("instance successfully added to shared memory, activating this context");
  // The walk covers the slot just filled, so this manager's own activate event is set and its
  // listener wakes as soon as it starts to serve. With a manager of context 10 registered and this
  // one joining as context 20, the first is told to deactivate and this one to activate.
  CoherenceMode::ActivateContextIn(state, registration.ContextOrZero());
  return true;
}

bool AddInstanceToSharedMemoryWithLock(CoherenceRegistration& registration, uint32_t run) {
  KVX_TRACE("CoherenceModeHidManager::AddInstanceToSharedMemoryWithLock");
  LogIdentifier("UniqueIdentifier", registration.identifier);
  bool added = false;
  if (!registration.block.AccessMemory([&](CoherenceModeSharedState* state) {
        added = AddInstance(*state, registration, run);
      })) {
    KVX_LOG_ERROR("", "SharedMemory.AccessMemory failed");
  }
  // Stays false when the block could not be entered, so the caller sees one result for a failed
  // access, an invalid block and a full one.
  return added;
}

void RemoveInstance(CoherenceModeSharedState& state, const CoherenceRegistration& registration) {
  if (!state.IsValid()) {
    KVX_LOG_ERROR("", "shared memory is not valid");
    return;
  }
  const int slot = FindSlot(state, registration.identifier);
  if (slot < 0) {
    KVX_LOG_ERROR("", "instance not found in list");
    return;
  }
  KVX_LOG_INFO("clearing instance");
  // Cleared before the check below, which would otherwise find this very slot and never see the
  // context as gone.
  state.slots[slot].Clear();
  // Only the last manager of a context hands the devices back. Of two managers with context 10,
  // the first to leave just frees its slot; the second also runs the deactivation walk, which
  // activates the managers registered with context 0. A manager without a context runs no walk.
  if (registration.participantContextId &&
      !ContextStillRegistered(state, *registration.participantContextId)) {
    CoherenceMode::DeactivateContextIn(state, *registration.participantContextId);
  }
  KVX_LOG_INFO("instance cleared");
}

void RemoveInstanceFromSharedMemoryWithLock(CoherenceRegistration& registration, uint32_t run) {
  KVX_TRACE("CoherenceModeHidManager::RemoveInstanceFromSharedMemoryWithLock");
  LogIdentifier("UniqueIdentifier", registration.identifier);
  // Requests of this run still queued for the window are stale from now on.
  uint32_t expected = run;
  // Replaces the number only if it is still this run's; when a newer run has been accepted
  // meanwhile, its messages must go on being served.
  registration.acceptedRun.compare_exchange_strong(expected, 0);
  if (!registration.block.AccessMemory(
          [&](CoherenceModeSharedState* state) { RemoveInstance(*state, registration); })) {
    KVX_LOG_ERROR("", "failed to access shared memory");
  }
}

void SetCurrentContextActivation(const CoherenceRegistration& registration, uint32_t run,
                                 bool isActivated) {
  KVX_TRACE("CoherenceModeHidManager::SetCurrentContextActivation");
  KVX_LOG_VALUE("isActivated", "%s", isActivated ? "true" : "false");
  LogIdentifier("UniqueIdentifier", registration.identifier);
  const UINT message = isActivated ? CoherenceModeHidManager::kActivateMessage
                                   : CoherenceModeHidManager::kDeactivateMessage;
  // Posted, not sent: the listener does not wait for the window's thread, which may itself be
  // waiting in StopListenerThread for this listener to end. The run number travels in wParam.
  if (!::PostMessageW(registration.window.load(), message, run, 0)) {
    KVX_LOG_LAST_ERROR(
        "Activation state change failed in CoherenceModeHidManager::SetCurrentContextActivation");
  }
}

// Waits for the published application (when the watcher's event exists); false when the
// listener is to end instead.
bool WaitForPublishedApplication(const CoherenceRegistration& registration, HANDLE stop) {
  // Without the event there is nothing to wait for, and the manager registers at once.
  if (!registration.publishedAppFound) return true;
  const HANDLE handles[] = {registration.publishedAppFound.Get(), stop};
  const Wait::Result result = Wait::InfiniteForAnyOfMultipleObjects(2, handles);
  if (!result.Succeeded) {
    KVX_LOG_ERROR("", "wait failed in CoherenceModeHidManager::EventListenerThread");
    return false;
  }
  if (result.Index == 1) {
    KVX_LOG_INFO("stopping CoherenceModeHidManager::EventListenerThread");
    return false;
  }
  if (result.Index != 0) {
    KVX_LOG_ERROR("", "INTERNAL ERROR: unknown event index");
    return false;
  }
  KVX_LOG_INFO("published app found in CoherenceModeHidManager::EventListenerThread");
  return true;
}

// Serves the two events until the stop event or a failed wait (which would fail again at once).
void ServeActivationRequests(const CoherenceRegistration& registration, uint32_t run,
                             HANDLE stop) {
  // The order of the handles gives the case numbers below: 0 activate, 1 deactivate, 2 stop. Both
  // events reset themselves when a wait takes them, so one signal leads to one message.
  const HANDLE handles[] = {registration.activateEvent.Get(),
                            registration.deactivateEvent.Get(), stop};
  for (;;) {
    const Wait::Result result = Wait::InfiniteForAnyOfMultipleObjects(3, handles);
    if (!result.Succeeded) {
      KVX_LOG_ERROR("", "wait failed in CoherenceModeHidManager::EventListenerThread");
      return;
    }
    switch (result.Index) {
      case 0:
        KVX_LOG_INFO("activate request received in CoherenceModeHidManager::EventListenerThread");
        SetCurrentContextActivation(registration, run, true);
        break;
      case 1:
        KVX_LOG_INFO(
            "deactivate request received in CoherenceModeHidManager::EventListenerThread");
        SetCurrentContextActivation(registration, run, false);
        break;
      case 2:
        KVX_LOG_INFO("stopping CoherenceModeHidManager::EventListenerThread");
        return;
      default:
        KVX_LOG_ERROR("", "INTERNAL ERROR: unknown event index");
        return;
    }
  }
}

DWORD EventListenerThread(const RegistrationPtr& registration, uint32_t run, HANDLE stop) {
  KVX_TRACE("CoherenceModeHidManager::EventListenerThread");
  LogIdentifier("CoherenceMode UniqueIdentifier", registration->identifier);
  // Nothing has been registered on this path or the next, so both return before the guard that
  // removes the slot exists.
  if (!WaitForPublishedApplication(*registration, stop)) return 0;
  if (!AddInstanceToSharedMemoryWithLock(*registration, run)) {
    KVX_LOG_ERROR("", "failed to add instance to shared memory");
    return 0;
  }
  // Removed however the loop ends, an exception included.
  struct Leave {
    // References suffice, as the thread's function holds a shared pointer to the registration
    // until this call has returned.
    CoherenceRegistration& registration;
    uint32_t run;
    ~Leave() { RemoveInstanceFromSharedMemoryWithLock(registration, run); }
  } leave{*registration, run};
  ServeActivationRequests(*registration, run, stop);
  return 0;
}

// The two FALSE arguments ask for an auto-reset event that starts unsignalled, so the listener
// does not act before someone sets it.
ScopedHandle2 CreateNamedAutoResetEvent(const std::wstring& name, const char* failure) {
  ScopedHandle2 event(::CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
  if (!event) KVX_LOG_LAST_ERROR(failure);
  return event;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The manager.

CoherenceModeHidManager::CoherenceModeHidManager(bool allowCoherenceMode,
                                                 std::optional<uint64_t> participantContextId,
                                                 Options options, std::wstring blockName)
    : CHidManager(std::move(options)),
      m_allowCoherenceMode(allowCoherenceMode),
      m_participantContextId(participantContextId),
      m_uniqueIdentifier(CreateGuidString()),
      m_registration(std::make_shared<CoherenceRegistration>(
          m_uniqueIdentifier, participantContextId, std::move(blockName))),
      m_window(std::make_unique<HiddenWindow>()) {
  KVX_TRACE("CoherenceModeHidManager::CoherenceModeHidManager");
  KVX_LOG_VALUE("AllowCoherenceMode", "%s", allowCoherenceMode ? "true" : "false");
  if (participantContextId) {
    KVX_LOG_VALUE("ParticipantContextId", "%I64u", *participantContextId);
    if (*participantContextId == 0) KVX_LOG_ERROR("", "invalid context id value");
    // The name ends in the context id in decimal: context 4242 gives "QDLCALCompleted_4242".
    const std::wstring eventName = L"QDLCALCompleted_" + std::to_wstring(*participantContextId);
    m_registration->publishedAppFound.Reset(::OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str()));
    if (!m_registration->publishedAppFound) {
      KVX_LOG_LAST_ERROR("failed to open PublishedAppFoundEvent");
    }
  }
  LogIdentifier("UniqueIdentifier", m_uniqueIdentifier);
  // The handler uses `this`, so the window must be gone before any member the handler reads; the
  // destructor sees to that order.
  m_window->SetMessageHandler([this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    return HandleWindowMessage(message, wParam, lParam, result);
  });
}

CoherenceModeHidManager::~CoherenceModeHidManager() {
  KVX_TRACE("CoherenceModeHidManager::~CoherenceModeHidManager");
  StopListenerThread();
  // First of all the rest: no message reaches the handler after this.
  m_window.reset();
  // Drops the manager's share only. A listener that is still running keeps the registration, with
  // its events and block, alive through its own pointer.
  m_registration.reset();
}

HidManagerError CoherenceModeHidManager::Open(uint32_t hidDevId, uint64_t dwCallback,
                                              void* hInstance, int32_t bOlympusSupport,
                                              uint64_t context, OrvelloSupport orvelloSupport,
                                              QuenmarkSupport quenmarkSupport,
                                              Dolvane4Support dolvane4Support) {
  KVX_TRACE("CoherenceModeHidManager::Open");
  m_inCoherenceMode = m_allowCoherenceMode && dolvane4Support == DOLVANE4_SUPPORT_ALL;
  KVX_LOG_VALUE("IsInCoherenceMode", "%s", m_inCoherenceMode ? "true" : "false");
  // Without its events the manager could never be told to switch: the open fails.
  if (m_inCoherenceMode && !CreateListenerEvents()) return ERR_FAILURE;
  return CHidManager::Open(hidDevId, dwCallback, hInstance, bOlympusSupport, context,
                           orvelloSupport, quenmarkSupport, dolvane4Support);
}

// The events must exist before the slot does: a walk by another process that finds a slot without
// them takes its owner for gone and clears it. They are kept for the object's life, so opening
// again reuses them.
bool CoherenceModeHidManager::CreateListenerEvents() {
  CoherenceRegistration& registration = *m_registration;
  if (!registration.activateEvent) {
    registration.activateEvent =
        CreateNamedAutoResetEvent(CoherenceMode::ActivateEventName(m_uniqueIdentifier),
                                  "failed to create activate listener event");
    if (!registration.activateEvent) return false;
  }
  if (!registration.deactivateEvent) {
    registration.deactivateEvent =
        CreateNamedAutoResetEvent(CoherenceMode::DeactivateEventName(m_uniqueIdentifier),
                                  "failed to create deactivate listener event");
    if (!registration.deactivateEvent) return false;
  }
  return true;
}

HidManagerError CoherenceModeHidManager::Activate(uint32_t hidDevId, uint64_t dwCallback) {
  KVX_TRACE("CoherenceModeHidManager::Activate");
  if (!m_inCoherenceMode) return CHidManager::Activate(hidDevId, dwCallback);
  LogIdentifier("CoherenceMode UniqueIdentifier", m_uniqueIdentifier);
  // A focus change switches all devices together, so in this mode only the call for all of them
  // (0, 0) is accepted.
  if (hidDevId != 0 || dwCallback != 0) {
    KVX_LOG_ERROR("NotSupported",
                  "CHidManager::Active with hidDevId or dwCallback is not supported in coherence "
                  "mode");
    return ERR_NOT_SUPPORTED;
  }
  if (m_participantContextId && *m_participantContextId == 0) {
    KVX_LOG_ERROR("", "invalid participant context id value");
    return ERR_FAILURE;
  }
  // The exchange lets one caller through: the first Activate finds false and starts the listener,
  // while a repeated one finds true and goes straight to the base class. StopListenerThread sets
  // the flag back.
  if (!m_listenerStarted.exchange(true)) {
    if (!InitializeCoherenceModeObjects()) {
      KVX_LOG_ERROR("", "failed to initialize coherence mode objects");
      return ERR_FAILURE;
    }
    if (!StartListenerThread()) {
      m_listenerStarted = false;
      return ERR_FAILURE;
    }
  }
  // Activates the devices now, without waiting for the listener, which may still be waiting for
  // the published application. Later walks change the state through the window.
  return CHidManager::Activate(0, 0);
}

HidManagerError CoherenceModeHidManager::Deactivate(uint32_t hidDevId) {
  KVX_TRACE("CoherenceModeHidManager::Deactivate");
  if (!m_inCoherenceMode) return CHidManager::Deactivate(hidDevId);
  LogIdentifier("CoherenceMode UniqueIdentifier", m_uniqueIdentifier);
  if (hidDevId != 0) {
    KVX_LOG_ERROR("NotSupported",
                  "CHidManager::Deactivate with hidDevId is not supported in coherence mode");
    return ERR_NOT_SUPPORTED;
  }
  // Stopped first, so that no request from the registry switches the devices on again after they
  // have been deactivated.
  StopListenerThread();
  return CHidManager::Deactivate(0);
}

// Once per object: the window on this (the engine's) thread, then the registry block.
bool CoherenceModeHidManager::InitializeCoherenceModeObjects() {
  std::call_once(m_setUpOnce, [this] {
    KVX_TRACE("CoherenceModeHidManager::InitializeCoherenceModeObjects");
    if (!m_window->Create(::GetModuleHandleW(nullptr))) {
      KVX_LOG_ERROR("", "failed to create hidden window");
      return;
    }
    // Needed before a listener runs: PostMessageW with a null window would put the message into
    // the listener's own queue, where nobody reads it.
    m_registration->window = m_window->Handle();
    if (!m_registration->block.CreateOrOpen()) {
      KVX_LOG_ERROR("", "SharedMemory.CreateOrOpen failed");
      return;
    }
    m_setUpSucceeded = true;
  });
  return m_setUpSucceeded;
}

bool CoherenceModeHidManager::StartListenerThread() {
  // Incremented before use, so the first run is 1 and 0 stays free to mean that no run is
  // accepted.
  const uint32_t run = ++m_listenerStarts;
  auto listener = std::make_unique<StoppableThread>();
  const bool started =
      listener->Start([registration = m_registration, run](HANDLE stop) -> DWORD {
        return GuardedCall(KVX_GUARD_SITE("CoherenceModeHidManager::EventListenerThread failed"),
                           DWORD{1},
                           [&] { return EventListenerThread(registration, run, stop); });
      });
  if (!started) {
    KVX_LOG_ERROR("", "failed to start CoherenceModeHidManager::EventListenerThread");
    return false;
  }
  m_listener = std::move(listener);
  return true;
}

void CoherenceModeHidManager::StopListenerThread() {
  KVX_TRACE("CoherenceModeHidManager::StopListenerThread");
  // Whatever the listener still posts, or has posted, no longer switches the devices.
  if (m_registration) m_registration->acceptedRun = 0;
  if (m_listener) {
    m_listener->Stop(true, kListenerStopTimeoutMs);
    m_listener.reset();
  }
  m_listenerStarted = false;
}

bool CoherenceModeHidManager::HandleWindowMessage(UINT message, WPARAM wParam, LPARAM,
                                                  LRESULT& result) {
  // Other messages are reported as not handled and leave `result` untouched.
  if (message != kActivateMessage && message != kDeactivateMessage) return false;
  const uint32_t accepted = m_registration ? m_registration->acceptedRun.load() : 0;
  // Suppose run 1 posts an activation, Deactivate sets acceptedRun to 0, and a new Activate starts
  // run 2. The queued message carries 1 and is dropped, whether it is read while 0 or 2 is
  // accepted.
  if (accepted == 0 || wParam != accepted) {
    KVX_LOG_INFO("activation request of an ended registration ignored");
    result = 0;
    return true;
  }
  if (message == kActivateMessage) {
    KVX_LOG_INFO("Activating");
    LogIdentifier("UniqueIdentifier", m_uniqueIdentifier);
    // Calls the base class directly, here and below. This class's own Deactivate would stop the
    // listener, and the manager would then miss the next activation; its Activate would start one.
    const HidManagerError status = CHidManager::Activate(0, 0);
    if (status != ERR_NONE) KVX_LOG_ERROR_CODE(status, "failed to activate");
    // The message result is 1 when the devices were switched and 0 when that failed or the message
    // was stale.
    result = status == ERR_NONE ? 1 : 0;
  } else {
    KVX_LOG_INFO("Deactivating");
    LogIdentifier("UniqueIdentifier", m_uniqueIdentifier);
    const HidManagerError status = CHidManager::Deactivate(0);
    if (status != ERR_NONE) KVX_LOG_ERROR_CODE(status, "failed to deactivate");
    result = status == ERR_NONE ? 1 : 0;
  }
  return true;
}

void CoherenceModeHidManager::OnInitializeSharedMemory(CoherenceModeSharedState* state,
                                                       SharedMemoryInitializationReason reason,
                                                       const std::wstring& identifier) {
  KVX_TRACE("CoherenceModeHidManager::OnInitializeSharedMemory");
  KVX_LOG_VALUE("reason", "%u", static_cast<uint32_t>(reason));
  LogIdentifier("UniqueIdentifier", identifier);
  switch (reason) {
    case SharedMemoryInitializationReason::Created:
      state->Reset();
      return;
    case SharedMemoryInitializationReason::Inconsistent: {
      KVX_LOG_ERROR("", "coherence mode shared memory is accessed in inconsistent state");
      KVX_LOG_VALUE("pState->IsValid()", "%s", state->IsValid() ? "valid" : "INVALID");
      // The live registrations stay where they are; half-written or dead slots go.
      std::array<bool, CoherenceModeSharedState::kSlotCount> live{};
      for (size_t i = 0; i < live.size(); ++i) {
        // Judged by the slot's own content and events, not by the header, which may be what was
        // left half-written. If slots 0 and 3 are in use and only the events of 3 open, slot 0 is
        // cleared, 3 keeps its place and `kept` is 1.
        live[i] = state->slots[i].IsInUse() && CoherenceMode::HasLiveEvents(state->slots[i]);
      }
      state->valid = 1;
      state->size = CoherenceModeSharedState::kSize;
      uint32_t kept = 0;
      for (size_t i = 0; i < live.size(); ++i) {
        if (live[i]) {
          ++kept;
        } else {
          state->slots[i].Clear();
        }
      }
      KVX_LOG_VALUE("keptInstanceCount", "%u", kept);
      return;
    }
  }
  KVX_LOG_ERROR("", "INTERNAL ERROR: unknown reason");
  // A reason without a case leaves the block untouched, and the exception keeps it from passing as
  // initialised.
  throw std::runtime_error("INTERNAL ERROR: unknown reason");
}
