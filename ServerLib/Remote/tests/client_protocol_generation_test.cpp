// The probe of the client's protocol generation against clients of every age, and what each
// generation and feature bit lets the server send.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "ServerLib/Remote/ClientProtocolGeneration.h"

namespace {

using ServerRemote::ClientProtocolGeneration;
using ServerRemote::ClientProtocolProbe;
using ServerRemote::ClientProtocolState;
using Id = HidManagerRemoteMethodId;
using Generation = ClientProtocolGeneration;

// One answer of the client: the request it must be asked, its status and content.
struct Answer {
  Id request;
  uint32_t status;
  uint32_t level = 0;
  std::optional<uint64_t> features = std::nullopt;  // set: 436's record with this level
};

struct ProbeRow {
  const char* name;
  std::vector<Answer> answers;
  bool succeeded;
  Generation generation;
  uint32_t level;
  uint64_t features;
  const char* log;  // a record the probe must leave
};

constexpr Id k42 = Id::BasicFileOperationsSupported;
constexpr Id k436 = Id::GetProtocolFeatures;
constexpr Id k407 = Id::GetClientProtocolVersion;
constexpr Id k44 = Id::GetFileListWithHeadersSupported;

TEST(ClientProtocolProbe, FindsEachClientsGeneration) {
  const ProbeRow rows[] = {
      {"current client", {{k42, 0}, {k436, 0, 5, 0x3F}}, true, Generation::V4_4, 5, 0x3F,
       "client supports V4.6 level 2"},
      {"level 4", {{k42, 0}, {k436, 0, 4, 0x02}}, true, Generation::V4_4, 4, 0x02,
       "client supports V4.6 level 1"},
      {"level 3", {{k42, 0}, {k436, 0, 3, 0}}, true, Generation::V4_4, 3, 0, "client supports V4.5"},
      {"level 2", {{k42, 0}, {k436, 0, 2, 0}}, true, Generation::V4_4, 2, 0, "client supports V4.4"},
      {"level 1", {{k42, 0}, {k436, 0, 1, 0}}, true, Generation::V4_2, 1, 0, "client supports V4.2"},
      {"features with level 0", {{k42, 0}, {k436, 0, 0, 0x20}}, true, Generation::V4_0, 0, 0x20,
       "this should never happen :)"},
      {"without 436", {{k42, 0}, {k436, 12}, {k407, 0, 5}}, true, Generation::V4_4, 5, 0,
       "client does not support GetProtocolFeatures"},
      {"without 436, level 1", {{k42, 0}, {k436, 12}, {k407, 0, 1}}, true, Generation::V4_2, 1, 0,
       "client supports V4.2"},
      {"without 407", {{k42, 0}, {k436, 12}, {k407, 12}, {k44, 0}}, true, Generation::V4_1, 0, 0,
       "client supports V4.1"},
      {"407 at level 0", {{k42, 0}, {k436, 12}, {k407, 0, 0}, {k44, 0}}, true, Generation::V4_1, 0,
       0, "client does not support V4.2"},
      {"without 44", {{k42, 0}, {k436, 12}, {k407, 12}, {k44, 12}}, true, Generation::V4_0, 0, 0,
       "client does not support V4.1"},
      {"without 42", {{k42, 12}}, true, Generation::V3_9, 0, 0, "client supports V3.9 or earlier"},
      {"42 fails", {{k42, 11}}, false, Generation::V3_9, 0, 0,
       "failed to send 'BasicFileOperationsSupported' request"},
      {"436 fails", {{k42, 0}, {k436, 11}}, false, Generation::V4_0, 0, 0,
       "failed to send 'GetProtocolFeatures' request"},
      {"407 fails", {{k42, 0}, {k436, 12}, {k407, 17}}, false, Generation::V4_0, 0, 0,
       "failed to send 'GetClientProtocolVersion' request"},
      {"44 fails", {{k42, 0}, {k436, 12}, {k407, 12}, {k44, 11}}, false, Generation::V4_0, 0, 0,
       "failed to send 'GetFileListWithHeadersSupported' request"},
  };
  for (const ProbeRow& row : rows) {
    SCOPED_TRACE(row.name);
    kvxtest::ClearLogRecords();
    ClientProtocolProbe probe;
    for (const Answer& answer : row.answers) {
      ASSERT_FALSE(probe.Finished());
      ASSERT_EQ(probe.NextRequest(), answer.request);
      if (answer.features) {
        RemoteProtocol::GetProtocolFeaturesResponse record{};
        record.protocolLevel = answer.level;
        record.features = *answer.features;
        probe.OnAnswer(answer.status, answer.level, &record);
      } else {
        probe.OnAnswer(answer.status, answer.level);
      }
    }
    EXPECT_TRUE(probe.Finished());
    EXPECT_FALSE(probe.NextRequest().has_value());
    EXPECT_EQ(probe.Succeeded(), row.succeeded);
    EXPECT_EQ(probe.State().generation, row.generation);
    EXPECT_EQ(probe.State().features.protocolLevel, row.level);
    const uint64_t features = probe.State().features.features;  // packed: copied out first
    EXPECT_EQ(features, row.features);
    EXPECT_TRUE(kvxtest::LogContains("", row.log)) << row.log;
  }
}

TEST(ClientProtocolProbe, AnswersAfterTheEndChangeNothing) {
  ClientProtocolProbe probe;
  probe.OnAnswer(12);
  ASSERT_TRUE(probe.Finished());
  probe.OnAnswer(0, 5);
  EXPECT_TRUE(probe.Succeeded());
  EXPECT_EQ(probe.State().generation, Generation::V3_9);
}

// A client state from its generation, feature bits and level.
ClientProtocolState StateOf(Generation generation, uint64_t features = 0, uint32_t level = 0) {
  ClientProtocolState state;
  state.generation = generation;
  state.features.features = features;
  state.features.protocolLevel = level;
  return state;
}

TEST(RequestForms, FollowTheGenerationAndTheFeatures) {
  using Op = ServerRemote::GenerationalOperation;
  struct Row {
    Op operation;
    ClientProtocolState state;
    std::optional<Id> request;
  };
  const auto g0 = StateOf(Generation::V3_9);
  const auto g1 = StateOf(Generation::V4_0);
  const auto g2 = StateOf(Generation::V4_1);
  const auto g3 = StateOf(Generation::V4_2, 0, 1);
  const auto g4 = StateOf(Generation::V4_4, 0, 5);
  const auto g4All = StateOf(Generation::V4_4, 0x3F, 5);
  const auto g1Info = StateOf(Generation::V4_0, 0x20);
  const Row rows[] = {
      {Op::GetDeviceStatus, g0, Id::GetDeviceStatus01},
      {Op::GetDeviceStatus, g1, Id::GetDeviceStatus01},
      {Op::GetDeviceStatus, g2, Id::GetDeviceStatusVariableLength},
      {Op::GetDeviceStatus, g4, Id::GetDeviceStatusVariableLength},
      {Op::SetDeviceConfigurationRecord, g1, Id::SetDeviceConfiguration01},
      {Op::SetDeviceConfigurationRecord, g2, Id::SetDeviceConfiguration02},
      {Op::SetDeviceConfigurationRecord, g3, Id::SetDeviceConfiguration02},
      {Op::SetDeviceConfigurationRecord, g4, Id::SetDeviceConfigurationVariableLength},
      {Op::GetDeviceConfigurationRecord, g1, Id::GetDeviceConfiguration01},
      {Op::GetDeviceConfigurationRecord, g3, Id::GetDeviceConfiguration02},
      {Op::GetDeviceConfigurationRecord, g4, Id::GetDeviceConfigurationVariableLength},
      {Op::GetDeviceInfo, g1, Id::GetDeviceInfo01},
      {Op::GetDeviceInfo, g2, Id::GetDeviceInfo01},
      {Op::GetDeviceInfo, g3, Id::GetDeviceInfo02},
      {Op::GetDeviceInfo, g4, Id::GetDeviceInfo02},
      {Op::GetDeviceInfo, g4All, Id::GetDeviceInfoVariableLength},
      {Op::GetDeviceInfo, g1Info, Id::GetDeviceInfoVariableLength},
      {Op::GetDeviceInfoFromId, g1, Id::GetDeviceInfoFromId01},
      {Op::GetDeviceInfoFromId, g3, Id::GetDeviceInfoFromId02},
      {Op::GetDeviceInfoFromId, g4All, Id::GetDeviceInfoFromIdVariableLength},
      {Op::EnableDeviceConnectedWithDeviceInfo, g3, std::nullopt},
      {Op::EnableDeviceConnectedWithDeviceInfo, g4, Id::EnableDeviceConnectedWithDeviceInfo},
      {Op::GetAllDeviceDescriptions, g0, std::nullopt},
      {Op::GetAllDeviceDescriptions, g3, std::nullopt},
      {Op::GetAllDeviceDescriptions, g4, Id::GetAllDeviceDescriptions},
      {Op::GetAll3rdPartyDevices, g4, std::nullopt},
      {Op::GetAll3rdPartyDevices, StateOf(Generation::V4_4, 0x37, 5), std::nullopt},
      {Op::GetAll3rdPartyDevices, StateOf(Generation::V4_4, 0x08, 5), Id::GetAll3rdPartyDevices},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.operation)) + " at generation " +
                 std::to_string(static_cast<int>(row.state.generation)));
    EXPECT_EQ(ServerRemote::RequestFormFor(row.operation, row.state), row.request);
  }
}

TEST(RequestForms, CapabilitiesFollowTheirBitsOrLevel) {
  using Cap = ServerRemote::ClientCapability;
  struct Row {
    Cap capability;
    ClientProtocolState state;
    bool offered;
  };
  const Row rows[] = {
      {Cap::DeviceOperationExtension, StateOf(Generation::V4_4, 0x02, 2), true},
      {Cap::DeviceOperationExtension, StateOf(Generation::V4_4, 0, 4), true},
      {Cap::DeviceOperationExtension, StateOf(Generation::V4_4, 0, 3), false},
      {Cap::DeviceOperationExtension, StateOf(Generation::V4_4, 0x3D, 3), false},
      {Cap::ClientInfo, StateOf(Generation::V4_4, 0x10, 5), true},
      {Cap::ClientInfo, StateOf(Generation::V4_4, 0x2F, 5), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ServerRemote::ClientOffers(row.capability, row.state), row.offered);
  }
}

// The probe's result drives the forms: the older-client cases end to end.
TEST(RequestForms, OlderClientsGetTheirForms) {
  using Op = ServerRemote::GenerationalOperation;
  struct Row {
    const char* name;
    std::vector<uint32_t> statuses;  // 42, 436, 407, 44 in turn
    uint32_t level407;
    std::optional<Id> deviceInfo;
    std::optional<Id> deviceStatus;
    std::optional<Id> thirdParty;
    std::optional<Id> descriptions;
  };
  const Row rows[] = {
      {"without 436", {0, 12, 0}, 5, Id::GetDeviceInfo02, Id::GetDeviceStatusVariableLength,
       std::nullopt, Id::GetAllDeviceDescriptions},
      {"without 407", {0, 12, 12, 0}, 0, Id::GetDeviceInfo01, Id::GetDeviceStatusVariableLength,
       std::nullopt, std::nullopt},
      {"without 44", {0, 12, 12, 12}, 0, Id::GetDeviceInfo01, Id::GetDeviceStatus01, std::nullopt,
       std::nullopt},
      {"without 42", {12}, 0, Id::GetDeviceInfo01, Id::GetDeviceStatus01, std::nullopt,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClientProtocolProbe probe;
    for (uint32_t status : row.statuses) probe.OnAnswer(status, row.level407);
    ASSERT_TRUE(probe.Succeeded());
    const ClientProtocolState& state = probe.State();
    EXPECT_EQ(ServerRemote::RequestFormFor(Op::GetDeviceInfo, state), row.deviceInfo);
    EXPECT_EQ(ServerRemote::RequestFormFor(Op::GetDeviceStatus, state), row.deviceStatus);
    EXPECT_EQ(ServerRemote::RequestFormFor(Op::GetAll3rdPartyDevices, state), row.thirdParty);
    EXPECT_EQ(ServerRemote::RequestFormFor(Op::GetAllDeviceDescriptions, state),
              row.descriptions);
    EXPECT_EQ(ServerRemote::RequestFormFor(Op::EnableDeviceConnectedWithDeviceInfo, state)
                  .has_value(),
              row.descriptions.has_value());
  }
}

}  // namespace
