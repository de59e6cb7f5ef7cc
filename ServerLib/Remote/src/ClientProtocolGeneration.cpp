#include "ServerLib/Remote/ClientProtocolGeneration.h"

#include <cstring>

#include "CommonLib/Log.h"
#include "RemoteProtocol/RemoteProtocolConstants.h"

namespace ServerRemote {

namespace {

using Generation = ClientProtocolGeneration;
using Id = HidManagerRemoteMethodId;
using Step = ClientProtocolProbe::Step;

// --- The levels ------------------------------------------------------------------------------

struct LevelRow {
  uint32_t leastLevel;
  Generation generation;
  const char* text;
};

// Highest first: the first row whose level is reached names the client.
constexpr LevelRow kLevels[] = {
    {5, Generation::V4_4, "client supports V4.6 level 2"},
    {4, Generation::V4_4, "client supports V4.6 level 1"},
    {3, Generation::V4_4, "client supports V4.5"},
    {2, Generation::V4_4, "client supports V4.4"},
    {1, Generation::V4_2, "client supports V4.2"},
};

// --- The probe -------------------------------------------------------------------------------

// What the content of a successful answer decides.
enum class LevelRule : uint8_t {
  None,      // nothing: the row's generation and next step hold
  Features,  // 436: its level ends the probe, whatever it is
  Level,     // 407: a level of 1 or more ends the probe, level 0 goes on
};

struct ProbeRow {
  Step step;
  Id request;
  const char* failureText;  // any status but 0 and 12
  // Status 0.
  const char* successText;
  std::optional<Generation> generationOnSuccess;
  LevelRule levelRule;
  Step afterSuccess;
  // Status 12.
  const char* notSupportedText;
  std::optional<Generation> generationOnNotSupported;
  Step afterNotSupported;
};

constexpr ProbeRow kProbe[] = {
    {Step::BasicFileOperations, Id::BasicFileOperationsSupported,
     "failed to send 'BasicFileOperationsSupported' request",
     "client supports V4.0", Generation::V4_0, LevelRule::None, Step::ProtocolFeatures,
     "client supports V3.9 or earlier", Generation::V3_9, Step::Succeeded},
    {Step::ProtocolFeatures, Id::GetProtocolFeatures,
     "failed to send 'GetProtocolFeatures' request",
     "client supports GetProtocolFeatures", std::nullopt, LevelRule::Features, Step::Succeeded,
     "client does not support GetProtocolFeatures", std::nullopt, Step::ClientProtocolVersion},
    {Step::ClientProtocolVersion, Id::GetClientProtocolVersion,
     "failed to send 'GetClientProtocolVersion' request",
     nullptr, std::nullopt, LevelRule::Level, Step::FileListWithHeaders,
     "client does not support V4.2", std::nullopt, Step::FileListWithHeaders},
    {Step::FileListWithHeaders, Id::GetFileListWithHeadersSupported,
     "failed to send 'GetFileListWithHeadersSupported' request",
     "client supports V4.1", Generation::V4_1, LevelRule::None, Step::Succeeded,
     "client does not support V4.1", std::nullopt, Step::Succeeded},
};

const ProbeRow* ProbeRowOf(Step step) {
  for (const ProbeRow& row : kProbe) {
    if (row.step == step) return &row;
  }
  return nullptr;
}

void LogInfo(const char* text) {
  if (text != nullptr) KVX_LOG_INFO(text);
}

// The step after a successful answer whose content carries a level.
Step StepAfterLevel(const ProbeRow& row, ClientProtocolState& state, uint32_t level,
                    const RemoteProtocol::GetProtocolFeaturesResponse* features) {
  const bool named = SetClientProtocolVersion(state, level, features).has_value();
  if (row.levelRule == LevelRule::Features) {
    // A client that has the feature query reports a level: 0 leaves the earlier generation.
    if (!named) KVX_LOG_ERROR("", "this should never happen :)");
    return Step::Succeeded;
  }
  return named ? Step::Succeeded : row.afterSuccess;
}

// --- The request forms -----------------------------------------------------------------------

// A condition that holds when every part given holds.
struct Offer {
  Generation leastGeneration;
  uint64_t featureBit;    // 0: no bit needed
  uint32_t leastLevel;    // 0: no level needed
};

bool Holds(const Offer& offer, const ClientProtocolState& state) {
  if (state.generation < offer.leastGeneration) return false;
  if (offer.featureBit != 0 && (state.features.features & offer.featureBit) == 0) return false;
  return state.features.protocolLevel >= offer.leastLevel;
}

struct FormRow {
  GenerationalOperation operation;
  Offer offer;
  Id request;
};

constexpr Offer kAnyClient{Generation::V3_9, 0, 0};
constexpr Offer FromGeneration(Generation generation) { return {generation, 0, 0}; }
constexpr Offer WithFeature(uint64_t bit) { return {Generation::V3_9, bit, 0}; }

using Op = GenerationalOperation;
namespace Protocol = RemoteProtocol;

// Per operation the newest form first; the first row that holds is the form. An operation
// without a row that holds is not offered.
constexpr FormRow kForms[] = {
    {Op::GetDeviceStatus, FromGeneration(Generation::V4_1), Id::GetDeviceStatusVariableLength},
    {Op::GetDeviceStatus, kAnyClient, Id::GetDeviceStatus01},
    {Op::SetDeviceConfigurationRecord, FromGeneration(Generation::V4_4),
     Id::SetDeviceConfigurationVariableLength},
    {Op::SetDeviceConfigurationRecord, FromGeneration(Generation::V4_1),
     Id::SetDeviceConfiguration02},
    {Op::SetDeviceConfigurationRecord, kAnyClient, Id::SetDeviceConfiguration01},
    {Op::GetDeviceConfigurationRecord, FromGeneration(Generation::V4_4),
     Id::GetDeviceConfigurationVariableLength},
    {Op::GetDeviceConfigurationRecord, FromGeneration(Generation::V4_1),
     Id::GetDeviceConfiguration02},
    {Op::GetDeviceConfigurationRecord, kAnyClient, Id::GetDeviceConfiguration01},
    {Op::GetDeviceInfo, WithFeature(Protocol::kFeatureDeviceInfoVariableLength),
     Id::GetDeviceInfoVariableLength},
    {Op::GetDeviceInfo, FromGeneration(Generation::V4_2), Id::GetDeviceInfo02},
    {Op::GetDeviceInfo, kAnyClient, Id::GetDeviceInfo01},
    {Op::GetDeviceInfoFromId, WithFeature(Protocol::kFeatureDeviceInfoVariableLength),
     Id::GetDeviceInfoFromIdVariableLength},
    {Op::GetDeviceInfoFromId, FromGeneration(Generation::V4_2), Id::GetDeviceInfoFromId02},
    {Op::GetDeviceInfoFromId, kAnyClient, Id::GetDeviceInfoFromId01},
    {Op::EnableDeviceConnectedWithDeviceInfo, FromGeneration(Generation::V4_4),
     Id::EnableDeviceConnectedWithDeviceInfo},
    {Op::GetAllDeviceDescriptions, FromGeneration(Generation::V4_4), Id::GetAllDeviceDescriptions},
    {Op::GetAll3rdPartyDevices, WithFeature(Protocol::kFeatureAllThirdPartyDevices),
     Id::GetAll3rdPartyDevices},
};

struct CapabilityRow {
  ClientCapability capability;
  Offer offer;
};

constexpr CapabilityRow kCapabilities[] = {
    {ClientCapability::DeviceOperationExtension,
     WithFeature(Protocol::kFeatureDeviceOperationExtension)},
    {ClientCapability::DeviceOperationExtension, {Generation::V3_9, 0, 4}},
    {ClientCapability::ClientInfo, WithFeature(Protocol::kFeatureClientInfo)},
};

}  // namespace

std::optional<bool> SetClientProtocolVersion(
    ClientProtocolState& state, uint32_t level,
    const RemoteProtocol::GetProtocolFeaturesResponse* features) {
  KVX_TRACE("HidManagerRemote::SetClientProtocolVersion");
  KVX_LOG_PARAM("clientLinearProtocolLevel", "%u", level);
  if (features != nullptr) {
    state.features = *features;
  } else {
    std::memset(&state.features, 0, sizeof(state.features));
    state.features.protocolLevel = level;
  }
  for (const LevelRow& row : kLevels) {
    if (level >= row.leastLevel) {
      KVX_LOG_INFO(row.text);
      state.generation = row.generation;
      return true;
    }
  }
  KVX_LOG_INFO("client does not support V4.2");
  return std::nullopt;
}

std::optional<HidManagerRemoteMethodId> ClientProtocolProbe::NextRequest() const {
  const ProbeRow* row = ProbeRowOf(m_step);
  if (row == nullptr) return std::nullopt;
  return row->request;
}

void ClientProtocolProbe::OnAnswer(HidManagerError status, uint32_t level,
                                   const RemoteProtocol::GetProtocolFeaturesResponse* features) {
  const ProbeRow* row = ProbeRowOf(m_step);
  if (row == nullptr) return;
  if (status == ERR_NONE) {
    LogInfo(row->successText);
    if (row->generationOnSuccess) m_state.generation = *row->generationOnSuccess;
    m_step = row->levelRule == LevelRule::None ? row->afterSuccess
                                                : StepAfterLevel(*row, m_state, level, features);
  } else if (status == ERR_NOT_SUPPORTED) {
    LogInfo(row->notSupportedText);
    if (row->generationOnNotSupported) m_state.generation = *row->generationOnNotSupported;
    m_step = row->afterNotSupported;
  } else {
    KVX_LOG_ERROR_CODE(status, row->failureText);
    m_step = Step::Failed;
  }
}

bool ClientProtocolProbe::Finished() const { return ProbeRowOf(m_step) == nullptr; }

bool ClientProtocolProbe::Succeeded() const { return m_step == Step::Succeeded; }

std::optional<HidManagerRemoteMethodId> RequestFormFor(GenerationalOperation operation,
                                                       const ClientProtocolState& state) {
  for (const FormRow& row : kForms) {
    if (row.operation == operation && Holds(row.offer, state)) return row.request;
  }
  return std::nullopt;
}

bool ClientOffers(ClientCapability capability, const ClientProtocolState& state) {
  for (const CapabilityRow& row : kCapabilities) {
    if (row.capability == capability && Holds(row.offer, state)) return true;
  }
  return false;
}

}  // namespace ServerRemote
