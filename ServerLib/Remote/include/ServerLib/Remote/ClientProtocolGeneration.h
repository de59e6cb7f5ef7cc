// The server's view of the client end's protocol level, found after each Open by a probe of
// up to four requests, and what that level offers: which request form each operation uses, and
// which operations the server must refuse (12) without sending anything.
//
// OS-free: built natively for the fuzzers as well.
#pragma once

#include <cstdint>
#include <optional>

#include "RemoteProtocol/HidManagerRemoteMethodId.h"
#include "RemoteProtocol/HidManagerRemoteRecords.h"
#include "kvxusblb/HidManagerBase.h"

namespace ServerRemote {

// The client versions by what they answer.
enum class ClientProtocolGeneration : int32_t {
  V3_9 = 0,  // no file operations
  V4_0 = 1,  // file operations (42)
  V4_1 = 2,  // file lists with headers (44)
  V4_2 = 3,  // linear protocol level 1
  V4_4 = 4,  // linear protocol level 2 or more
};

struct ClientProtocolState {
  ClientProtocolGeneration generation = ClientProtocolGeneration::V3_9;
  // The client's answer to GetProtocolFeatures, or a record of the level alone.
  RemoteProtocol::GetProtocolFeaturesResponse features{};
};

// Takes a linear protocol level (with the client's features, when it sent them). None for level
// 0, which names no generation; the state's generation then stays.
std::optional<bool> SetClientProtocolVersion(ClientProtocolState& state, uint32_t level,
                                             const RemoteProtocol::GetProtocolFeaturesResponse*
                                                 features);

// The probe, one request at a time, every request with selector 0: the owner sends
// NextRequest(), hands its answer to OnAnswer, and repeats until Finished().
class ClientProtocolProbe {
 public:
  // The request to send; none once the probe is over.
  std::optional<HidManagerRemoteMethodId> NextRequest() const;

  // The status of the request and, on 0, its content: the level of 407, the record of 436.
  void OnAnswer(HidManagerError status, uint32_t level = 0,
                const RemoteProtocol::GetProtocolFeaturesResponse* features = nullptr);

  bool Finished() const;
  // Whether the generation was determined (false: Open gives 13).
  bool Succeeded() const;
  const ClientProtocolState& State() const { return m_state; }

  enum class Step : uint8_t {
    BasicFileOperations,
    ProtocolFeatures,
    ClientProtocolVersion,
    FileListWithHeaders,
    Succeeded,
    Failed,
  };

 private:
  Step m_step = Step::BasicFileOperations;
  ClientProtocolState m_state;
};

// Operations whose request form follows the client's generation and features.
enum class GenerationalOperation : uint8_t {
  GetDeviceStatus,
  SetDeviceConfigurationRecord,
  GetDeviceConfigurationRecord,
  GetDeviceInfo,
  GetDeviceInfoFromId,
  EnableDeviceConnectedWithDeviceInfo,
  GetAllDeviceDescriptions,
  GetAll3rdPartyDevices,
};

// The method the operation sends to this client; none when the client does not offer it (12,
// nothing sent).
std::optional<HidManagerRemoteMethodId> RequestFormFor(GenerationalOperation operation,
                                                       const ClientProtocolState& state);

// Groups of methods a client offers or not as a whole.
enum class ClientCapability : uint8_t {
  DeviceOperationExtension,  // 430-433
  ClientInfo,                // 437
};

bool ClientOffers(ClientCapability capability, const ClientProtocolState& state);

}  // namespace ServerRemote
