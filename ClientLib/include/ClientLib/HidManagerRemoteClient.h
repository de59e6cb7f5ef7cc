// The client end of the remote HID-manager protocol.
//
// One object per plug-in. The channel layer hands it every incoming packet and supplies the
// one operation that writes bytes to the channel (WriteToChannel). For each remote client id
// the object keeps a descriptor with its own local HID manager, device-callback context,
// file-operation client and drive-redirection path; it executes the remote side's calls on that
// manager, sends the responses, and turns the manager's device events into event messages.
//
// Threads and locks:
// - ProcessMessageFromRemoteServer, StopOnAllDevices and DeleteAllHidManagers take the
//   dictionary lock (re-entrant); a dispatch holds it from the manager look-up to the end of
//   the response. The send lock only serialises WriteToChannel. Order: dictionary, then the
//   callback context's own lock, then send.
// - Device events arrive on the device library's threads while it holds its own locks. The
//   event path never takes the dictionary lock: everything it needs lives in the callback
//   context under a small lock of its own, and it sends through the channel form of
//   SendToServer, which takes only the send lock. So a dispatch that waits for a device thread
//   can never wait for a thread that waits for the dispatch.
// - Descriptors are destroyed outside the dictionary lock, and a callback context outlives the
//   manager it was given to.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CHidManagerBase;
namespace RemoteProtocol {
struct DecodedRequest;
struct IncomingMessage;
}

class HidManagerRemoteClient {
 public:
  // participantContextId: the focus context of this plug-in instance (the channel layer passes
  // its process id); given means the managers take part in focus following.
  explicit HidManagerRemoteClient(std::optional<uint64_t> participantContextId = std::nullopt);
  // Releases the firmware buffers and every descriptor (and with them the managers nobody else
  // holds). Sends nothing once it has started.
  virtual ~HidManagerRemoteClient();

  HidManagerRemoteClient(const HidManagerRemoteClient&) = delete;
  HidManagerRemoteClient& operator=(const HidManagerRemoteClient&) = delete;

  // Writes one whole message {u32 client id, payload} to the channel; called under the send
  // lock, from any thread that sends (the dispatching thread or a device thread).
  virtual bool WriteToChannel(uint32_t clientChannelId, const uint8_t* data, uint32_t size) = 0;

  // One incoming packet. The channel index is not used: every reply goes to the current
  // channel. Returns whether the last send succeeded; true for the probe; false when the
  // packet could not be processed (an exception was caught and logged).
  bool ProcessMessageFromRemoteServer(uint32_t clientChannelId, const uint8_t* data,
                                      uint32_t size);

  // The last LED command (SetLED(0, 0, 0, 101)) to every remote client's devices.
  void StopOnAllDevices();

  // Drops every descriptor and the firmware relay's image. The managers are destroyed after
  // the dictionary lock is released.
  void DeleteAllHidManagers();

  // Sends data to the remote client, to the channel its descriptor names. False when the
  // client id has no descriptor ("ClientId not found") or the write failed.
  bool SendToServer(uint32_t clientId, const uint8_t* data, uint32_t size);
  // Sends {u32 clientId, data} in one write under the send lock. Takes no other lock.
  bool SendToServer(uint32_t clientId, uint32_t clientChannelId, const uint8_t* data,
                    uint32_t size);

  // The device callback given to every manager's Open (HidDeviceCallback). The context is the
  // descriptor's callback context. Always returns 0.
  static uint64_t DeviceCallback(uint32_t devInstance, uint32_t devId, uint32_t uMsg,
                                 uint64_t dwParam1, uint64_t dwParam2, uint64_t context);

  // Number of remote clients that have a descriptor.
  size_t GetClientCount() const;

  // Most remote clients served at once; a message for a further client id is answered 11.
  static constexpr size_t kMaxClients = 64;
  // Largest firmware image the relay accepts; a larger announced size is answered 22.
  static constexpr uint32_t kMaxFirmwareImageSize = 16u * 1024u * 1024u;

  class ClientInstanceDescriptior;
  class DeviceCallbackParam;
  class FirmwareUpgrade;
  class MethodSession;

 protected:
  // Derived classes call this first in their destructor: from then on nothing reaches
  // WriteToChannel (sends report false), so no device event can call into a half-destroyed
  // object. Idempotent.
  void StopSending();

 private:
  using Dictionary = std::map<uint32_t, std::shared_ptr<ClientInstanceDescriptior>>;

  bool ProcessIncoming(const RemoteProtocol::IncomingMessage& incoming);
  bool ProcessRequest(const RemoteProtocol::DecodedRequest& request);
  bool AnswerTooManyClients(const RemoteProtocol::DecodedRequest& request);
  // The descriptor of the client id, created when missing; null when kMaxClients remote
  // clients are served already.
  std::shared_ptr<ClientInstanceDescriptior> CheckAndCreateHidManager(uint32_t clientId);
  void CreateHidManager(ClientInstanceDescriptior& descriptor);
  // DeleteAllHidManagers without its guard, for callers inside one.
  void DropAllDescriptors();
  std::string InitializeDriveRedirectionServerPath(uint32_t orvelloSupport) const;
  // Moves every descriptor out of the dictionary, marks their callback contexts dead and
  // returns them, so that the caller destroys them after releasing the lock.
  Dictionary TakeAllDescriptors();

  const bool m_AllowCoherenceMode;
  const std::optional<uint64_t> m_ParticipantContextId;
  bool m_DoubleHopMiddleLayer = false;  // read once, at construction
  const std::wstring m_KRTServerPathValueName;

  mutable std::recursive_mutex m_DictionaryLock;
  Dictionary m_ClientDictionary;
  std::unique_ptr<FirmwareUpgrade> m_FirmwareUpgrade;

  std::mutex m_SendLock;
  bool m_SendingStopped = false;
};
