// The HID-manager interface of the middle layer: every operation is a request to the next hop,
// whose plug-in runs it on its devices and answers. Requests go through the embedded dispatcher
// client, one at a time (the send lock covers the write and the wait for the answer); device
// events and the dispatcher's reconnect signal come back on the same pipe and reach the callback
// on the server's own event thread.
//
// After a successful Open the server probes the client's protocol generation and from then on
// picks each operation's request form by it; operations the client does not offer answer 12
// without sending anything.
//
// Threads: callers of the interface (any thread); the dispatcher client's reader
// (ProcessMessageFromRemoteClient, OnPipeEnded: it only hands a response to its waiter or queues
// an event); the event thread (the callback and the reconnect replay). No callback runs once
// Close or the destructor has returned, unless they are called from inside the callback, which
// then does not wait for its own thread.
//
// Lock order: state lock (only to copy or update the saved state, never over a request), then
// send lock, then the waiters' lock. The callback runs with no server lock held.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "CommonLib/ScopedHandle2.h"
#include "CommonLib/StoppableThread.h"
#include "ServerLib/HidManagerMode.h"
#include "ServerLib/Remote/ClientProtocolGeneration.h"
#include "ServerLib/Remote/DispatcherClient.h"
#include "ServerLib/Remote/KrtPathConverter.h"
#include "ServerLib/Remote/ReconnectReplay.h"
#include "ServerLib/Remote/RemoteRequestForm.h"
#include "ServerLib/Remote/ResponseWaiters.h"
#include "kvxusblb/HidManagerBase.h"

class RedirectionServerExpansion;

namespace ServerRemote {
struct EventDelivery;
}

class HidManagerRemoteServer final : public CHidManagerBase, public IDispatcherClientOwner {
 public:
  static constexpr DWORD kResponseTimeoutMs = 30000;

  // Neither connects nor starts a thread. Tests may shorten the time a request waits for its
  // answer.
  HidManagerRemoteServer(HidManagerMode mode,
                         std::shared_ptr<RedirectionServerExpansion> expansion,
                         DWORD responseTimeoutMs = kResponseTimeoutMs);
  ~HidManagerRemoteServer() override;

  HidManagerRemoteServer(const HidManagerRemoteServer&) = delete;
  HidManagerRemoteServer& operator=(const HidManagerRemoteServer&) = delete;

  // One request and its answer: none when it could not be written, no answer came in time, or
  // the pipe ended meanwhile. Also the request path of the file operations and the extension.
  std::optional<std::vector<uint8_t>> SendMessageAndWaitForResponse(uint16_t methodId,
                                                                    const uint8_t* message,
                                                                    uint32_t length);

  // The same in two halves, so that the sender works while its request travels: SendMessage
  // writes the request, WaitForResponse waits for its answer as above. The request in flight
  // holds the send lock from its write to the end of its wait, so it stays the only one out;
  // dropped without the wait, it waits for the answer there and drops it. Both halves and the
  // drop belong to the thread that sent it. Should that thread send another request meanwhile
  // (a callback it runs calls the server), the answer in flight is awaited first and kept for
  // WaitForResponse.
  class PendingRequest {
   public:
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

   private:
    friend class HidManagerRemoteServer;
    PendingRequest(HidManagerRemoteServer& server, uint16_t methodId);
    void Release();

    HidManagerRemoteServer& m_server;
    const uint16_t m_methodId;
    std::unique_lock<CriticalSection> m_send;
    bool m_written = false;
    bool m_waited = false;
    std::optional<std::vector<uint8_t>> m_answer;  // awaited early, for WaitForResponse
  };
  std::unique_ptr<PendingRequest> SendMessage(uint16_t methodId, const uint8_t* message,
                                              uint32_t length);
  std::optional<std::vector<uint8_t>> WaitForResponse(std::unique_ptr<PendingRequest> request);

  // The dispatcher client's side.
  void ProcessMessageFromRemoteClient(const uint8_t* message, uint32_t length) override;
  void OnPipeEnded() override;

  // A drive path of the client machine as this session sees it, rewritten in place.
  void ConvertKRTPath(char* path, uint32_t size);

  // Tests shorten (and lengthen again) the wait for an answer.
  void SetResponseTimeoutMs(DWORD timeoutMs) { m_responseTimeoutMs = timeoutMs; }

  // What the last probe found.
  ServerRemote::ClientProtocolState ClientProtocol() const;
  // Takes the client's linear level (and its features, when known) as the probe does; the
  // next Open probes again. Tests set a client's level this way.
  std::optional<bool> SetClientProtocolVersion(
      uint32_t level, const RemoteProtocol::GetProtocolFeaturesResponse* features);

  // --- CHidManagerBase ---
  HidManagerError Open(uint32_t hidDevId, uint64_t dwCallback, void* hInstance,
                       int32_t bOlympusSupport, uint64_t context, OrvelloSupport orvelloSupport,
                       QuenmarkSupport quenmarkSupport, Dolvane4Support dolvane4Support) override;
  HidManagerError Close(uint32_t hidDevId) override;
  HidManagerError Activate(uint32_t hidDevId, uint64_t dwCallback) override;
  HidManagerError Deactivate(uint32_t hidDevId) override;
  HidManagerError GetZMRNumber(uint32_t hidDevId, uint16_t* pZMRNumber) override;
  HidManagerError SetZMRNumber(uint32_t hidDevId, uint16_t zmrNumber) override;
  HidManagerError GetSerialNumber(uint32_t hidDevId, char* pszSerialNumber,
                                  uint32_t bufferSize) override;
  HidManagerError SetSerialNumber(uint32_t hidDevId, const char* pszSerialNumber) override;
  HidManagerError SetLED(uint32_t hidDevId, uint32_t ledIndex, uint32_t offset,
                         uint32_t ledState) override;
  HidManagerError AssignButtonToEvent(uint32_t hidDevId, ConfigButtons button,
                                      ConfigEvents event) override;
  HidManagerError GetButtonEvent(uint32_t hidDevId, ConfigButtons button,
                                 ConfigEvents* pEvent) override;
  HidManagerError AssignButtonToKeyboardEvent(uint32_t hidDevId, ConfigButtons button,
                                              uint16_t uMod, uint16_t uUsage,
                                              uint16_t internalEvent) override;
  HidManagerError GetButtonKeyboardEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                         uint16_t* pUsage, uint32_t* pInternalEvent) override;
  HidManagerError AssignButtonToBrowserEvent(uint32_t hidDevId, ConfigButtons button,
                                             uint16_t uMod, uint16_t uUsage,
                                             uint16_t internalEvent, uint32_t flag) override;
  HidManagerError GetButtonBrowserEvent(uint32_t hidDevId, ConfigButtons button, uint16_t* pMod,
                                        uint16_t* pUsage, uint32_t* pInternalEvent,
                                        uint32_t* pFlag) override;
  HidManagerError SetEventMode(uint32_t hidDevId, EventMode mode) override;
  HidManagerError GetEventMode(uint32_t hidDevId, EventMode* pMode) override;
  HidManagerError ResetToFactoryDefaults(uint32_t hidDevId) override;
  HidManagerError AssignButtonToWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                               uint16_t uMod, uint16_t uUsage,
                                               uint16_t internalEvent, uint32_t flag) override;
  HidManagerError GetButtonWindowsSREvent(uint32_t hidDevId, ConfigButtons button,
                                          uint16_t* pMod, uint16_t* pUsage,
                                          uint32_t* pInternalEvent, uint32_t* pFlag) override;
  HidManagerError AssignButtonToDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                                  uint16_t uMod, uint16_t uUsage,
                                                  uint16_t internalEvent,
                                                  uint32_t flag) override;
  HidManagerError GetButtonDragonForMacEvent(uint32_t hidDevId, ConfigButtons button,
                                             uint16_t* pMod, uint16_t* pUsage,
                                             uint32_t* pInternalEvent, uint32_t* pFlag) override;
  HidManagerError AssignButtonToDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button,
                                                      uint16_t uMod, uint16_t uUsage,
                                                      uint16_t internalEvent,
                                                      uint32_t flag) override;
  HidManagerError GetButtonDragonForWindowsEvent(uint32_t hidDevId, ConfigButtons button,
                                                 uint16_t* pMod, uint16_t* pUsage,
                                                 uint32_t* pInternalEvent,
                                                 uint32_t* pFlag) override;
  HidManagerError SetGQTConfiguration(uint32_t flags) override;
  HidManagerError GetGQTConfiguration(uint32_t* pFlags) override;
  HidManagerError SetTL2Mode(uint32_t hidDevId, uint32_t mode) override;
  HidManagerError GetTL2Mode(uint32_t hidDevId, uint32_t* pMode) override;
  HidManagerError SetKeyboardMode(uint32_t hidDevId, uint32_t mode) override;
  HidManagerError GetKeyboardMode(uint32_t hidDevId, uint32_t* pMode) override;
  HidManagerError GetLastButtonEvents(uint32_t hidDevId, uint16_t* pFirst,
                                      uint16_t* pSecond) override;
  HidManagerError SetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                          int32_t on) override;
  HidManagerError GetBarcodeTriggerButton(uint32_t hidDevId, ConfigButtons button,
                                          int32_t* pOn) override;
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration configuration) override;
  HidManagerError SetDeviceConfiguration(uint32_t hidDevId, uint32_t flags) override;
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId,
                                         _KVXUSB_DeviceConfiguration* pConfiguration) override;
  HidManagerError GetDeviceConfiguration(uint32_t hidDevId, uint32_t* pFlags) override;
  HidManagerError GetDeviceStatus(uint32_t hidDevId, _KVXUSB_DeviceStatus* pStatus) override;
  HidManagerError UpgradeFirmware(uint32_t hidDevId, const uint8_t* pImage,
                                  uint32_t imageSize) override;
  HidManagerError SetTrackballSensitivity(uint32_t hidDevId,
                                          TrackballSensitivity sensitivity) override;
  HidManagerError GetTrackballSensitivity(uint32_t hidDevId,
                                          TrackballSensitivity* pSensitivity) override;
  HidManagerError WriteCodepage(uint32_t hidDevId, uint16_t first, uint16_t second,
                                uint8_t third) override;
  HidManagerError ReadCodepage(uint32_t hidDevId, uint16_t* pFirst, uint16_t* pSecond,
                               uint8_t* pThird) override;
  uint32_t GetNumHidDevices(uint32_t hidDevId) override;
  HidManagerError DisplayState(uint32_t hidDevId, uint32_t state) override;
  HidManagerError SetCommandMode(uint32_t hidDevId, uint32_t mode) override;
  HidManagerError GetDeviceInfo(uint32_t index, _KVXUSB_DeviceInfo* pInfo) override;
  HidManagerError GetDeviceInfoFromId(uint32_t hidDevId, _KVXUSB_DeviceInfo* pInfo) override;
  HidManagerError SetDirectMode(uint32_t hidDevId, uint32_t on) override;
  HidManagerError GetDirectMode(uint32_t* pOn) override;
  HidManagerError SetLedMode(uint32_t hidDevId, uint32_t ledCode) override;
  HidManagerError GetProductString(uint32_t hidDevId, char* pszProductString,
                                   uint32_t bufferSize) override;
  HidManagerError SetProductString(uint32_t hidDevId, const char* pszProductString) override;
  HidManagerError GetFeatureIdentifier(uint32_t hidDevId, uint16_t* pIdentifier) override;
  HidManagerError SetFeatureIdentifier(uint32_t hidDevId, uint16_t identifier) override;
  HidManagerError TransferSettings(uint32_t hidDevId, uint32_t transferCode,
                                   uint8_t* pBlock) override;
  HidManagerError SetCommandModeEx(uint32_t hidDevId, uint32_t mode, uint8_t* pBlock1,
                                   uint8_t* pBlock2) override;
  HidManagerError RemoveDevice(void* hDevice, uint32_t source) override;
  HidManagerError AddDevice(void* hDevice, uint32_t source) override;
  HidManagerError RegisterDevice(void* hDevice) override;
  HidManagerError AssignButtonToMessage(uint32_t hidDevId, uint32_t button, uint32_t message,
                                        uint32_t third) override;
  HidManagerError GetButtonMessage(uint32_t hidDevId, uint32_t button, uint32_t* pMessage,
                                   uint32_t* pAlternateMessage) override;
  HidManagerError SimulateButtonEvent(uint64_t wParam, uint64_t lParam) override;
  HidManagerError GetRegCommandMode(uint32_t devId, uint32_t* pMode) override;
  HidManagerError SetRegCommandMode(uint32_t devId, uint32_t mode) override;
  HidManagerError EnableDeviceConnectedWithDeviceInfo(int32_t enable) override;
  HidManagerError GetDeviceConnectedWithDeviceInfoEnabled(int32_t* pEnabled) override;
  HidManagerError GetAllDeviceDescriptions(
      std::vector<_KVXUSB_DeviceDescription>& descriptions) override;
  HidManagerError GetAll3rdPartyDevices(std::vector<KVXUSB_3rdPartyDevice>& devices) override;

 private:
  // The wait of a written request: its answer, or none (logged).
  std::optional<std::vector<uint8_t>> AwaitResponse(uint16_t methodId);
  // A request in flight of the thread that holds the send lock again: awaited now.
  void SettleRequestInFlight();
  template <typename Row, typename... Args>
  HidManagerError CallAction(uint32_t selector, const Args&... args);
  template <typename Row, typename... Args>
  HidManagerError CallFunction(uint32_t selector, typename Row::ResultType& result,
                               const Args&... args);
  template <typename Row>
  HidManagerError SendKeyboardConfiguration(uint32_t hidDevId, ConfigButtons button,
                                            uint16_t uMod, uint16_t uUsage,
                                            uint16_t internalEvent, uint32_t flag);
  template <typename Row>
  HidManagerError ReadKeyboardConfiguration(uint32_t hidDevId, ConfigButtons button,
                                            uint16_t* pMod, uint16_t* pUsage,
                                            uint32_t* pInternalEvent, uint32_t* pFlag);
  template <typename Row, typename Record>
  HidManagerError ReadDeviceInfo(uint32_t selector, _KVXUSB_DeviceInfo* pInfo);
  HidManagerError DeviceInfoRequest(ServerRemote::GenerationalOperation operation,
                                    uint32_t selector, _KVXUSB_DeviceInfo* pInfo);
  HidManagerError SendRequest(const ServerRemote::RemoteRequest& request);

  HidManagerError OpenUnguarded(uint64_t dwCallback, uint64_t context,
                                const ServerRemote::OpenArguments& open);
  bool ConnectToDispatcher();
  bool EnsureEventThread();
  void StopEventThread();
  bool DetermineClientProtocolVersion();
  std::optional<HidManagerRemoteMethodId> FormFor(ServerRemote::GenerationalOperation operation);
  void ReplayAfterReconnect();

  const HidManagerMode m_mode;
  const bool m_autoDetectMode;
  const ServerRemote::ClientDriveForm m_driveForm;
  const std::shared_ptr<RedirectionServerExpansion> m_expansion;
  std::atomic<DWORD> m_responseTimeoutMs;

  // What the event thread shares: queue, callback, context.
  const std::shared_ptr<ServerRemote::EventDelivery> m_delivery;
  std::unique_ptr<StoppableThread> m_eventThread;

  mutable CriticalSection m_protocolLock;  // guards m_protocol
  ServerRemote::ClientProtocolState m_protocol;

  CriticalSection m_stateLock;  // guards m_saved
  ServerRemote::SavedServerState m_saved;

  CriticalSection m_sendLock;  // one request at a time, from its write to its answer
  PendingRequest* m_inFlight = nullptr;  // written and not yet awaited; under m_sendLock
  CriticalSection m_waitersLock;  // guards m_waiters; held by the reader only to hand over
  ServerRemote::ResponseWaiters m_waiters;
  ScopedHandle2 m_waiterEvents[ServerRemote::kWaiterCount];

  // Last: destroyed first, so no message reaches a half-destroyed server.
  std::unique_ptr<DispatcherClient> m_dispatcher;
};
