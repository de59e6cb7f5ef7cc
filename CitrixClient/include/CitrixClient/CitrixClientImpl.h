// The plug-in's face towards the client engine and its process-wide state: the one remote
// client, the channel writer with its outgoing queue, the ICA-window hook that detects the end
// of the session, the disconnect path and the focus callbacks of the activation watcher.
//
// Threads and locks: the engine's thread runs every driver procedure, OnDataArrived and
// DriverPoll; senders of any thread only queue chunks; the hook runs on the ICA window's thread
// and the focus callbacks on the published application's window thread. The disconnect lock
// serialises the disconnect (engine thread or hook) with DriverOpen's swap of the client and of
// the hook; it is taken before any lock of the remote client.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "CitrixActivationLib/ActivationWatcher.h"
#include "CitrixClient/ChannelWriter.h"
#include "CitrixClient/FocusContextSwitch.h"
#include "ClientLib/HidManagerRemoteClient.h"
#include "VdSdk/VdEngine.h"

class CitrixClientImpl {
 public:
  // Builds the remote client for a process id; the sink queues what it sends.
  using RemoteClientFactory = std::function<std::unique_ptr<HidManagerRemoteClient>(
      uint64_t participantContextId,
      std::function<bool(uint32_t clientChannelId, const uint8_t* data, uint32_t size)> sink)>;

  struct Dependencies {
    RemoteClientFactory createClient;           // default: HidManagerRemoteCitrixClient
    ActivationWatcherFactory createWatcher;     // default: CitrixActivationListener
    std::unique_ptr<FocusContextSwitch> focus;  // default: CoherenceModeFocusSwitch
  };

  // The process-wide instance, built with the defaults on first use.
  static CitrixClientImpl& Instance();

  explicit CitrixClientImpl(Dependencies dependencies = {});
  ~CitrixClientImpl();

  CitrixClientImpl(const CitrixClientImpl&) = delete;
  CitrixClientImpl& operator=(const CitrixClientImpl&) = delete;

  // The engine call learnt at `Load`.
  void SetEngineCall(VdEngineCallFn engineCall) { m_engineCall = engineCall; }

  // Driver procedures. Each is an entry point of the engine and lets nothing escape: a failure
  // inside is logged and answered with the procedure's failure status.
  int DriverOpen(VdDriverRecord* driver, void* openRecord, uint16_t* size);
  int DriverClose(VdDriverRecord* driver, void* closeRecord, uint16_t* size);
  int DriverInfo(VdDriverRecord* driver, VdInfoRequest* request);
  int DriverPoll(VdDriverRecord* driver, void* pollRecord, uint16_t* size);
  int DriverQueryInformation(VdDriverRecord* driver, VdInformation* query, uint16_t* size);
  int DriverSetInformation(VdDriverRecord* driver, VdInformation* set, uint16_t* size);
  int DriverGetLastError(VdDriverRecord* driver, VdLastErrorRecord* lastError);

  // The data-arrival procedure registered with the write hook. A packet whose processing
  // failed is logged and still answered 0.
  static int OnDataArrived(void* pVdData, uint16_t channel, const uint8_t* data,
                           uint16_t length);
  // The WH_CALLWNDPROC hook on the ICA window's thread.
  static LRESULT CALLBACK ICAWindowWndProcHook(int code, WPARAM wParam, LPARAM lParam);

  // The remote client's channel write: queues the message in chunks; false when it could not
  // be queued.
  bool EnqueueMessageToServer(uint32_t clientChannelId, const uint8_t* data, uint32_t size);
  // The session ended (ICA window destroyed or driver closed).
  void OnClientDisconnected();

  // Focus callbacks of the activation watcher.
  void OnGotFocus(HWND window);
  void OnLostFocus(HWND window);

  // For tests.
  HidManagerRemoteClient* Client() const { return m_client.get(); }
  ChannelWriter& Writer() { return m_writer; }
  HWND HookedWindow() const { return m_icaWindow.load(); }
  bool HasWindowHook() const;
  uint16_t ChannelNumber() const { return m_channelNumber; }

 private:
  int OpenSession(VdDriverRecord* driver);
  // A new remote client for this process; the previous one and what it queued are dropped.
  void ReplaceClient();
  int AnswerInfo(VdDriverRecord* driver, VdInfoRequest* request);
  int OpenChannel(VdDriverRecord* driver);
  int RegisterWriteHook(VdDriverRecord* driver);
  void QueryAndHookICAWindow(VdDriverRecord* driver);
  void HookICAWindow(HWND window);
  void UnhookICAWindowLocked();
  void StartActivationWatcher();
  int ProcessIncoming(const uint8_t* data, uint16_t length);
  void HandleHookCall(int code, LPARAM lParam);
  int EngineQuery(VdDriverRecord* driver, uint16_t function, uint32_t informationClass,
                  void* record, uint32_t recordLength);

  Dependencies m_dependencies;
  VdEngineCallFn m_engineCall = nullptr;

  // Process-wide state, built in this order.
  std::unique_ptr<HidManagerRemoteClient> m_client;
  ChannelWriter m_writer;
  std::unique_ptr<ActivationWatcher> m_watcher;
  bool m_watcherStarted = false;

  uint16_t m_channelNumber = 0;
  mutable std::mutex m_disconnectLock;  // m_client swap, m_hook, disconnect
  HHOOK m_hook = nullptr;
  std::atomic<HWND> m_icaWindow{nullptr};
};
