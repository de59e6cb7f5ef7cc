// What the method table needs from the remote HID-manager client while it dispatches one
// request: the send of the response and the steps that touch the remote client's descriptor
// (or that run subsystems outside the method table). HidManagerRemoteClient implements it.
//
// Every hook runs on the dispatching thread while the client holds its dictionary lock. The
// `clientId` is the request's remote client, whose descriptor exists. Hooks may throw; the
// exception leaves DispatchRemoteMethod and is handled at the client's boundary (no response).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ClientLib/IRemoteFileOperations.h"
#include "RemoteProtocol/DeviceOperationExtensionRecords.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"

class CHidManagerBase;

// The arguments of the open methods 1, 38, 420 and 428 as decoded from the request; a switch
// that the method does not carry is 1.
struct RemoteOpenRequest {
  uint16_t methodId = 0;
  uint32_t hidDevId = 0;
  int32_t bOlympusSupport = 0;
  uint32_t orvelloSupport = 1;
  uint32_t quenmarkSupport = 1;
  uint32_t dolvane4Support = 1;
};

// A result with content of any length (the raw answers of 430, 431 and 433).
struct RemoteRawAnswer {
  uint32_t result = 0;
  std::vector<uint8_t> bytes;
};

class IRemoteMethodClient {
 public:
  virtual ~IRemoteMethodClient() = default;

  // Sends one response payload (from its method id on) to the remote client; the
  // implementation puts the client id in front and writes it to the channel in one piece.
  // Returns whether the write succeeded.
  virtual bool SendResponse(uint32_t clientId, const uint8_t* data, uint32_t size) = 0;

  // Open methods: sets the descriptor's drive-redirection path from request.orvelloSupport
  // (method 1: 1), replaces the file-operation client (method 1 after Open, the others before)
  // and calls Open on the descriptor's manager with the client's device callback and context.
  // Returns Open's status.
  virtual uint32_t OpenHidManager(uint32_t clientId, const RemoteOpenRequest& request) = 0;

  // Method 2: Close(hidDevId) on the descriptor's manager, then drops the file-operation
  // client. Returns Close's status.
  virtual uint32_t CloseHidManager(uint32_t clientId, uint32_t hidDevId) = 0;

  // The descriptor's drive-redirection server path, which replaces strDeviceData in every
  // device-information answer. At most 259 characters are used.
  virtual std::string DriveRedirectionServerPath(uint32_t clientId) = 0;

  // Device information on connect for this remote client (methods 425 and 433). The method
  // table calls the manager's own switch itself.
  virtual void SetDeviceInfoOnConnect(uint32_t clientId, bool enabled) = 0;

  // Method 35: starts a firmware transfer (abandoning any earlier one). Returns the result.
  virtual uint32_t FirmwareUpgradeBegin(
      const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Start& start) = 0;
  // Method 36: adds one chunk; the last one hands the checked image to
  // manager.UpgradeFirmware(hidDevId, ...). DataSize is the peer's and must be checked.
  virtual uint32_t FirmwareUpgradeAddChunk(
      CHidManagerBase& manager, uint32_t hidDevId,
      const RemoteProtocol::HidManagerRemote_UpgradeFirmware_Chunk& chunk) = 0;

  // The descriptor's file-operation client, or null when it has none (then the method table
  // logs "RemoteFileOperationClient not found" and answers 11).
  virtual IRemoteFileOperations* FileOperations(uint32_t clientId) = 0;

  // Device-operation extension over `manager`.
  // 430 (byIndex, selector = list position) and 431 (selector = hidDevId): the lookup's status
  // and the 900-byte wire form of the extended device record (built from zeroed records when
  // the lookup fails).
  virtual RemoteRawAnswer ExtensionGetDeviceInfo(CHidManagerBase& manager, bool byIndex,
                                                 uint32_t selector) = 0;
  // 432: the status of the reads; `settings` arrives zeroed.
  virtual uint32_t ExtensionGetKRTSettingsExtended(
      CHidManagerBase& manager, uint32_t hidDevId,
      RemoteProtocol::KRTSettingsExtended& settings) = 0;
  // 433: `result` is the combined result, `bytes` its wire form. The method table answers
  // result 0 and switches device information on connect on when the combined result is 0.
  virtual RemoteRawAnswer ExtensionCombinedInitialization(CHidManagerBase& manager) = 0;
  // 437: the client machine's formatted Windows version text (cut to 255 units on the wire).
  virtual std::wstring ClientInfoText() = 0;
};
