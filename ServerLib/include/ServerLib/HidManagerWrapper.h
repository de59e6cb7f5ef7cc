// The server-side HID manager of a double hop's middle layer in the normal case: it owns one
// inner manager at a time, chosen by the session's mode, and replaces it when the session
// changes (a session notification to its hidden window). The caller sees one stable manager:
// Open, Activate, SetGQTConfiguration and EnableDeviceConnectedWithDeviceInfo are recorded and
// replayed on each new inner manager, the wrapper keeps its own list of connected devices, tells
// the caller that every known device went away before a switch and announces the devices of the
// new manager after it.
//
// Threads and locks:
// - Interface calls come from any thread; they record under the "HidManagerState" lock and
//   call the inner manager outside it, on a shared reference taken when the call starts.
// - A switch runs on the wrapper's thread (construction, then the window's session messages).
//   It closes the old manager outside the lock, builds and re-opens the new one inside it, and
//   raises its own events (removals, mode change, arrivals, drive-ready, reconnected) only after
//   leaving it, in that order. Live events of the new manager wait until those are raised.
// - Device events come on the inner managers' threads. They are dropped while a switch holds
//   the state, retried while an interface call records, and forwarded outside every lock.
// - Managers are only ever released on the wrapper's thread, never on their own threads, and
//   they reach the wrapper through a link the destructor cuts, so no late event reaches a
//   destroyed wrapper.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/HiddenWindow.h"
#include "CommonLib/NoCloseEvent.h"
#include "ServerLib/HidManagerMode.h"
#include "ServerLib/IDeviceInfoSettingSink.h"
#include "ServerLib/RedirectionServerExpansion.h"
#include "ServerLib/Remote/WrapperSessionDetection.h"
#include "ServerLib/SessionModeDetection.h"
#include "ServerLib/SharedAccessContainer.h"
#include "kvxusblb/ForwardingHidManager.h"
#include "kvxusblb/HidManagerBase.h"

class FileOperationWrapper;
class HidManagerRemoteServer;

class HidManagerWrapper final : public ForwardingHidManager<HidManagerWrapper>,
                                public IDeviceInfoSettingSink {
 public:
  // A mode's new inner manager; server names the same object when it is a remote server.
  struct InnerManager {
    std::shared_ptr<CHidManagerBase> manager;
    HidManagerRemoteServer* server = nullptr;
  };
  using InnerManagerBuilder = std::function<InnerManager(
      HidManagerMode mode, const std::shared_ptr<RedirectionServerExpansion>& expansion)>;

  struct Options {
    WrapperSessionDetection::Options detection;
    // Tests build managers of their own; empty: BuildInnerManager.
    InnerManagerBuilder buildInnerManager;
    // How long the destructor waits for calls still running on a replaced manager.
    DWORD releaseWaitMs = 5000;
  };

  struct SavedOpen {
    uint32_t hidDevId = 0;
    HidDeviceCallback callback = nullptr;
    void* hInstance = nullptr;
    int32_t bOlympusSupport = 0;
    uint64_t context = 0;
    OrvelloSupport orvelloSupport{};
    QuenmarkSupport quenmarkSupport{};
    Dolvane4Support dolvane4Support{};
  };

  struct HidManagerState {
    std::optional<SavedOpen> open;
    std::optional<uint32_t> activation;
    std::optional<uint32_t> gqtConfigurationFlags;
    std::optional<int32_t> deviceInfoSetting;
    std::optional<HidManagerMode> lastMode;
  };

  struct DeviceListItem {
    uint32_t devInstance = 0;
    uint32_t devId = 0;
    std::string deviceData;  // empty for items learnt from callbacks
  };

  HidManagerWrapper(std::shared_ptr<RedirectionServerExpansion> expansion,
                    std::optional<HidManagerMode> override,
                    std::shared_ptr<FileOperationWrapper> fileOperations);
  HidManagerWrapper(std::shared_ptr<RedirectionServerExpansion> expansion,
                    std::optional<HidManagerMode> override,
                    std::shared_ptr<FileOperationWrapper> fileOperations, Options options);
  ~HidManagerWrapper() override;

  HidManagerWrapper(const HidManagerWrapper&) = delete;
  HidManagerWrapper& operator=(const HidManagerWrapper&) = delete;

  // The production builder: focus-following manager, remote server, disconnected or
  // not-supported manager; none for a mode that names no manager.
  static InnerManager BuildInnerManager(HidManagerMode mode,
                                        const std::shared_ptr<RedirectionServerExpansion>& expansion);

  // The recorded operations.
  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                       int32_t bOlympusSupport, uint64_t context, OrvelloSupport orvelloSupport,
                       QuenmarkSupport quenmarkSupport, Dolvane4Support dolvane4Support) override;
  HidManagerError Close(uint32_t hidDevId) override;
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) override;
  HidManagerError Deactivate(uint32_t hidDevId) override;
  HidManagerError SetGQTConfiguration(uint32_t flags) override;
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t enable) override;

  // Every other slot is forwarded unchanged to the inner manager (ForwardingHidManager).

  // Recorded only, for the remote device-operation extension.
  void SetState_EnableDeviceConnectedWithDeviceInfo(bool enable) override;

  // The window that receives the session notifications; null when it could not be created.
  HWND NotificationWindow() const;
  std::optional<HidManagerMode> CurrentMode() const { return m_state.copy().lastMode; }
  bool SessionEventsEnabled() const { return m_sessionEventsEnabled.load(); }
  bool SessionLocked() const { return m_sessionLocked.load(); }
  std::vector<DeviceListItem> ConnectedDevices() const { return m_deviceList.copy(); }

  // The events that ask the dispatcher of a channel to end (1 first channel, 2 second).
  static NoCloseEvent& RequestShutdownEvent(RemoteChannelId channel);

  // The callback every inner manager gets; its context is the wrapper's link.
  static uint64_t LibraryDeviceCallback(uint32_t devInstance, uint32_t devId, uint32_t uMsg,
                                        uint64_t dwParam1, uint64_t dwParam2, uint64_t context);

 private:
  struct CallbackLink;
  class LinkedDeviceInfoSettingSink;
  struct LiveEvent;
  struct SwitchEvents;
  class NotificationHiddenWindow;

  void Initialize();
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void RunDetection(HidManagerWrapperState::DetectionSource source, std::optional<uint64_t> wtsEvent);
  void CreateInternalHidManager(HidManagerMode mode,
                                std::optional<RedirectionServerExpansion::TelemetryValues> telemetry);
  bool TakeDownOldManager(HidManagerMode mode, SwitchEvents& events);
  void BringUpNewManager(HidManagerMode mode, SwitchEvents& events);
  bool AttachNewManager(HidManagerMode mode, HidManagerState& state, InnerManager& inner);
  void ReOpen(HidManagerState& state, CHidManagerBase& manager, SwitchEvents& events);
  void RaiseSwitchEvents(SwitchEvents& events);
  void AnnounceDevicesFoundAtOpen(uint64_t generation);
  void ReleaseHeldEvents();
  void BuildNewDeviceList(CHidManagerBase& manager);
  void OnLibraryEvent(const LiveEvent& event);
  void Forward(const LiveEvent& event);
  void ReleaseRetiredManagers(DWORD waitMs);
  void TearDown();
  void RecordDeviceInfoSetting(int32_t value);

  std::shared_ptr<CHidManagerBase> TakeInner() const;
  friend class ForwardingHidManager<HidManagerWrapper>;
  std::shared_ptr<CHidManagerBase> HoldTarget() const;

  static void RequestDispatcherShutdown(std::optional<HidManagerMode> lastMode);
  static void ResetDispatcherShutdown();

  const std::shared_ptr<RedirectionServerExpansion> m_expansion;
  const std::optional<HidManagerMode> m_override;
  const std::shared_ptr<FileOperationWrapper> m_fileOperations;
  const InnerManagerBuilder m_buildInnerManager;
  const DWORD m_releaseWaitMs;
  WrapperSessionDetection m_detection;
  std::unique_ptr<NotificationHiddenWindow> m_window;
  std::atomic<bool> m_sessionEventsEnabled{true};
  std::atomic<bool> m_sessionLocked{false};
  // Whether the inner manager is a next hop's server, whose far end announces only the devices
  // that arrive after its Open.
  std::atomic<bool> m_innerIsNextHop{false};

  // The inner manager: a reference is copied under the lock, the call runs outside it.
  mutable CriticalSection m_innerLock;
  std::shared_ptr<CHidManagerBase> m_inner;
  // Replaced managers still referenced by calls in progress; released on the wrapper's thread.
  std::vector<std::shared_ptr<CHidManagerBase>> m_retired;

  SharedAccessContainer<HidManagerState> m_state{"HidManagerState"};
  SharedAccessContainer<std::vector<DeviceListItem>> m_deviceList{"ConnectedDeviceList"};
  SessionHistory m_history;
  std::shared_ptr<CallbackLink> m_link;

  // Live events: dropped while a switch holds the state, held while it raises its own events.
  std::atomic<bool> m_switching{false};
  CriticalSection m_eventLock;
  uint64_t m_generation = 0;
  bool m_holdingEvents = false;
  std::deque<LiveEvent> m_heldEvents;
  // Serialises switches (re-entrant: a handler that pumps messages may start one).
  CriticalSection m_switchLock;
};
