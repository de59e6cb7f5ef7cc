// Packet-level behaviour of the remote client: the probe, short packets, the handshake,
// containers, unknown methods, one descriptor per remote client and the failure paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "LogRecords.h"
#include "support/ManagerFactoryDouble.h"
#include "support/RecordingRemoteClient.h"
#include "support/WireBytes.h"

using namespace clienttest;
using ::testing::_;
using ::testing::Return;

namespace {

class RemoteClientFraming : public ::testing::Test {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }

  ManagerFactoryDouble factory;
  RecordingRemoteClient client;
};

const Bytes kHandshakeReplyV1 = ByteWriter().U32(0).U16(1).U32(1).U8(0).U32(1);

struct ShortPacketCase {
  const char* name;
  Bytes packet;
  bool expectReply;
  Bytes expectedReply;
};

TEST_F(RemoteClientFraming, ShortPacketsGetTheMalformedReplies) {
  const ShortPacketCase cases[] = {
      {"probe", {0x2A}, false, {}},
      {"one other byte", {0x2B}, true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"two bytes", {0x2A, 0x2A}, true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"three bytes", {1, 2, 3}, true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"empty", {}, true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"client id only", Packet(7, {}), true, Packet(7, {})},
      {"payload of five bytes", Packet(7, {1, 2, 3, 4, 5}), true, Packet(7, {})},
      {"handshake of nine bytes", Packet(0, {1, 0, 1, 0, 0}), true, Packet(0, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Clear();
    EXPECT_TRUE(client.Receive(c.packet));
    auto messages = client.Messages();
    if (!c.expectReply) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, c.expectedReply);
    EXPECT_EQ(messages[0].channel, 2u);
  }
  // None of them is a request: no remote client got a manager.
  EXPECT_EQ(factory.CreatedCount(), 0u);
  EXPECT_EQ(client.GetClientCount(), 0u);
}

TEST_F(RemoteClientFraming, NullDataCountsAsAnEmptyPacket) {
  EXPECT_TRUE(client.ProcessMessageFromRemoteServer(2, nullptr, 12));
  ASSERT_EQ(client.MessageCount(), 1u);
  EXPECT_EQ(client.LastMessage(), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RemoteClientFraming, HandshakeAnswersElevenBytesAndFlagsAVersionMismatch) {
  struct Case {
    uint32_t version;
    uint8_t mismatch;
  } const cases[] = {{1, 0}, {2, 1}, {0, 1}, {0xFFFFFFFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    client.Clear();
    kvxtest::ClearLogRecords();
    EXPECT_TRUE(client.Receive(Packet(0, ByteWriter().U16(0x1234).U32(c.version))));
    ASSERT_EQ(client.MessageCount(), 1u);
    EXPECT_EQ(client.LastMessage(), Bytes(ByteWriter().U32(0).U16(1).U32(1).U8(c.mismatch).U32(1)));
    EXPECT_EQ(kvxtest::LogContains("ERRCODE", "invalid virtual channel protocol version"),
              c.mismatch == 1);
  }
}

TEST_F(RemoteClientFraming, HandshakeDropsEveryRemoteClientsManager) {
  ASSERT_TRUE(client.Receive(Packet(5, Request(42, 0))));
  ASSERT_TRUE(client.Receive(Packet(6, Request(42, 0))));
  ASSERT_EQ(factory.CreatedCount(), 2u);

  ASSERT_TRUE(client.Receive(Packet(0, ByteWriter().U16(0).U32(2))));
  EXPECT_EQ(client.LastMessage(), Bytes(ByteWriter().U32(0).U16(1).U32(1).U8(1).U32(1)));
  EXPECT_EQ(client.GetClientCount(), 0u);
  EXPECT_EQ(factory.Created(0), nullptr) << "the first manager must be destroyed";
  EXPECT_EQ(factory.Created(1), nullptr) << "the second manager must be destroyed";

  // A mismatch does not stop the service: the next request gets a fresh manager.
  client.Clear();
  ASSERT_TRUE(client.Receive(Packet(5, Request(42, 0))));
  EXPECT_EQ(factory.CreatedCount(), 3u);
  EXPECT_EQ(client.LastMessage(), Packet(5, ResponseHead(42, 0)));
}

TEST_F(RemoteClientFraming, OneDescriptorAndManagerPerClientId) {
  ASSERT_TRUE(client.Receive(Packet(5, Request(42, 0))));
  ASSERT_TRUE(client.Receive(Packet(5, Request(44, 0))));
  EXPECT_EQ(factory.CreatedCount(), 1u);
  EXPECT_EQ(kvxtest::CountLogRecords("INFO", "creating new HidManager"), 1);

  ASSERT_TRUE(client.Receive(Packet(6, Request(42, 0))));
  EXPECT_EQ(factory.CreatedCount(), 2u);
  EXPECT_EQ(client.GetClientCount(), 2u);

  // Every answer goes to the client id of its request.
  auto messages = client.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].bytes, Packet(5, ResponseHead(42, 0)));
  EXPECT_EQ(messages[1].bytes, Packet(5, ResponseHead(44, 0)));
  EXPECT_EQ(messages[2].bytes, Packet(6, ResponseHead(42, 0)));
}

TEST_F(RemoteClientFraming, UnknownMethodsGetTwelveInTheFormOfTheRequest) {
  struct Case {
    const char* name;
    Bytes payload;
    Bytes expected;
  } const cases[] = {
      {"plain 999", Request(999, 0), ResponseHead(999, 12)},
      {"wrapped 999", Container(Request(999, 0)), Container(ResponseHead(999, 12))},
      {"plain 0", Request(0, 0), ResponseHead(0, 12)},
      {"plain 200 (an event sent back)", Request(200, 0), ResponseHead(200, 12)},
      {"plain 300", Request(300, 0), ResponseHead(300, 12)},
      {"wrapped 441", Container(Request(441, 0)), Container(ResponseHead(441, 12))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Clear();
    EXPECT_TRUE(client.Receive(Packet(9, c.payload)));
    ASSERT_EQ(client.MessageCount(), 1u);
    EXPECT_EQ(client.LastMessage(), Packet(9, c.expected));
  }
}

TEST_F(RemoteClientFraming, ContainerRules) {
  Bytes ledArguments = ByteWriter().U32(1).U32(2).U32(3);
  struct Case {
    const char* name;
    Bytes payload;
    Bytes expected;
  } const cases[] = {
      // The announced inner message is longer than what arrived: read as method 400.
      {"inner size beyond the packet",
       ByteWriter().U16(400).U32(100).Append(Request(407, 0)), ResponseHead(400, 12)},
      {"inner size near 4 GiB", ByteWriter().U16(400).U32(0xFFFFFFFF).Append(Request(407, 0)),
       ResponseHead(400, 12)},
      {"407 plain", Request(407, 0), Container(ByteWriter().Append(ResponseHead(407, 0)).U32(5))},
      {"407 wrapped", Container(Request(407, 0)),
       Container(ByteWriter().Append(ResponseHead(407, 0)).U32(5))},
      {"407 wrapped with bytes after the container",
       ByteWriter().Append(Container(Request(407, 0))).U32(0xDEADBEEF),
       Container(ByteWriter().Append(ResponseHead(407, 0)).U32(5))},
      // An inner message too short for the selector: the method answers 12, plain.
      {"inner message of four bytes", ByteWriter().U16(400).U32(4).U16(7).U16(0),
       ResponseHead(7, 12)},
      {"SetLED with only ten bytes", Request(7, 0, ByteWriter().U32(1)), ResponseHead(7, 12)},
      {"SetLED wrapped, inner cut short", Container(Request(7, 0, ByteWriter().U32(1))),
       ResponseHead(7, 12)},
      {"SetLED wrapped complete", Container(Request(7, 0, ledArguments)), ResponseHead(7, 0)},
      {"401 with six bytes", Request(401, 0), ResponseHead(401, 12)},
  };
  factory.SetBuilder([] {
    auto mock = std::make_shared<::testing::NiceMock<MockHidManager>>();
    ON_CALL(*mock, SetLED(_, _, _, _)).WillByDefault(Return(0));
    return mock;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Clear();
    EXPECT_TRUE(client.Receive(Packet(9, c.payload)));
    ASSERT_EQ(client.MessageCount(), 1u);
    EXPECT_EQ(client.LastMessage(), Packet(9, c.expected));
  }
}

TEST_F(RemoteClientFraming, BytesAfterTheInnerMessageAreNotSeenByTheMethod) {
  // Method 423 takes as much of its 104-byte record as the inner message holds; what follows
  // the inner message in the packet must not reach the manager.
  _KVXUSB_DeviceConfiguration seen{};
  factory.SetBuilder([&seen] {
    auto mock = std::make_shared<::testing::NiceMock<MockHidManager>>();
    ON_CALL(*mock, SetDeviceConfiguration(_, ::testing::An<_KVXUSB_DeviceConfiguration>()))
        .WillByDefault([&seen](uint32_t, _KVXUSB_DeviceConfiguration record) {
          seen = record;
          return 0u;
        });
    return mock;
  });
  Bytes inner = ByteWriter().Append(Request(423, 0)).Raw(Bytes(50, 0x11).data(), 50);
  Bytes payload = ByteWriter().Append(Container(inner)).Raw(Bytes(54, 0x22).data(), 54);
  ASSERT_TRUE(client.Receive(Packet(9, payload)));
  EXPECT_EQ(client.LastMessage(), Packet(9, Container(ResponseHead(423, 0))));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&seen);
  for (size_t i = 0; i < sizeof(seen); ++i) {
    ASSERT_EQ(bytes[i], i < 50 ? 0x11 : 0x00) << "record byte " << i;
  }
}

TEST_F(RemoteClientFraming, ParticipantContextReachesTheManagerFactory) {
  RecordingRemoteClient withContext(1234);
  ASSERT_TRUE(withContext.Receive(Packet(5, Request(42, 0))));
  ASSERT_TRUE(client.Receive(Packet(5, Request(42, 0))));
  ASSERT_EQ(factory.CreatedCount(), 2u);
  EXPECT_TRUE(factory.AllowCoherenceModeOf(0));
  EXPECT_EQ(factory.ContextOf(0), std::optional<uint64_t>(1234));
  EXPECT_FALSE(factory.AllowCoherenceModeOf(1));
  EXPECT_EQ(factory.ContextOf(1), std::nullopt);
}

TEST_F(RemoteClientFraming, AtMostSixtyFourRemoteClients) {
  for (uint32_t id = 1; id <= HidManagerRemoteClient::kMaxClients; ++id) {
    ASSERT_TRUE(client.Receive(Packet(id, Request(42, 0))));
  }
  ASSERT_EQ(factory.CreatedCount(), 64u);

  // A refused client gets 11 in its method's whole answer, content zeroed, as every other
  // refusal: the remote side reads the record of the method's size.
  struct Case {
    const char* name;
    Bytes request;
    Bytes answer;
  } const cases[] = {
      {"plain, no content", Request(42, 0), ResponseHead(42, 11)},
      {"plain, serial number", Request(6, 0), ByteWriter().Append(ResponseHead(6, 11)).Zeros(25)},
      {"plain, read chunk", Request(41, 0, ByteWriter().U64(1)),
       ByteWriter().Append(ResponseHead(41, 11)).Zeros(200013)},
      {"container, protocol version", Container(Request(407, 0)),
       Container(ByteWriter().Append(ResponseHead(407, 11)).Zeros(4))},
      {"container, list of records", Container(Request(427, 0)),
       Container(ByteWriter().Append(ResponseHead(427, 11)).U32(0))},
      {"unknown, plain", Request(999, 0), ResponseHead(999, 11)},
      {"unknown, in a container", Container(Request(999, 0)), Container(ResponseHead(999, 11))},
  };
  uint32_t refusedId = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Clear();
    EXPECT_TRUE(client.Receive(Packet(++refusedId, c.request)));
    auto messages = client.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes.size(), 4 + c.answer.size());
    EXPECT_TRUE(messages[0].bytes == Packet(refusedId, c.answer));
  }
  EXPECT_EQ(factory.CreatedCount(), 64u) << "nothing is created above the cap";
  EXPECT_EQ(client.GetClientCount(), 64u);

  // The clients that have a descriptor are still served, and a handshake makes room.
  EXPECT_TRUE(client.Receive(Packet(64, Request(42, 0))));
  EXPECT_EQ(client.LastMessage(), Packet(64, ResponseHead(42, 0)));
  ASSERT_TRUE(client.Receive(Packet(0, ByteWriter().U16(0).U32(1))));
  EXPECT_TRUE(client.Receive(Packet(1000, Request(42, 0))));
  EXPECT_EQ(client.LastMessage(), Packet(1000, ResponseHead(42, 0)));
}

TEST_F(RemoteClientFraming, AManagerThatCannotBeCreatedGetsNoAnswerAndIsTriedAgain) {
  struct Case {
    const char* name;
    ManagerFactoryDouble::Builder builder;
  } const cases[] = {
      {"creator throws", []() -> std::shared_ptr<CHidManagerBase> {
         throw std::runtime_error("no devices today");
       }},
      {"creator returns null", []() -> std::shared_ptr<CHidManagerBase> { return nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Clear();
    kvxtest::ClearLogRecords();
    factory.SetBuilder(c.builder);
    EXPECT_FALSE(client.Receive(Packet(5, Request(42, 0))));
    EXPECT_EQ(client.MessageCount(), 0u);
    EXPECT_EQ(client.GetClientCount(), 0u);
    EXPECT_TRUE(
        kvxtest::LogContains("ERROR", "HidManagerRemoteClient::ProcessMessageFromRemoteServer failed"));

    factory.SetBuilder(nullptr);
    EXPECT_TRUE(client.Receive(Packet(5, Request(42, 0))));
    EXPECT_EQ(client.LastMessage(), Packet(5, ResponseHead(42, 0)));
    client.DeleteAllHidManagers();
  }
}

TEST_F(RemoteClientFraming, AnExceptionOfTheOperationSendsNothing) {
  factory.SetBuilder([] {
    auto mock = std::make_shared<::testing::NiceMock<MockHidManager>>();
    ON_CALL(*mock, Deactivate(_)).WillByDefault([](uint32_t) -> HidManagerError {
      throw std::runtime_error("device gone");
    });
    return mock;
  });
  EXPECT_FALSE(client.Receive(Packet(5, Request(4, 0))));
  EXPECT_EQ(client.MessageCount(), 0u);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "[device gone] HidManagerRemoteClient::ProcessMessageFromRemoteServer failed"));
  // The descriptor stays and the next request is served.
  EXPECT_TRUE(client.Receive(Packet(5, Request(42, 0))));
  EXPECT_EQ(factory.CreatedCount(), 1u);
}

TEST_F(RemoteClientFraming, AFailedWriteIsReportedAsFalse) {
  client.FailWrites(true);
  EXPECT_FALSE(client.Receive(Packet(5, Request(42, 0))));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "5 write to channel failed"));
  EXPECT_FALSE(client.Receive({1, 2}));
  client.FailWrites(false);
  EXPECT_TRUE(client.Receive(Packet(5, Request(42, 0))));
}

TEST_F(RemoteClientFraming, SendToServerNeedsAKnownClientId) {
  const uint8_t payload[] = {9, 8, 7};
  EXPECT_FALSE(client.SendToServer(77, payload, 3));
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", "77 ClientId not found"));
  EXPECT_EQ(client.MessageCount(), 0u);

  ASSERT_TRUE(client.Receive(Packet(77, Request(42, 0))));
  client.Clear();
  EXPECT_TRUE(client.SendToServer(77, payload, 3));
  EXPECT_EQ(client.LastMessage(), Bytes({77, 0, 0, 0, 9, 8, 7}));
  // The channel form needs no descriptor.
  EXPECT_TRUE(client.SendToServer(78, 2, payload, 3));
  EXPECT_EQ(client.LastMessage(), Bytes({78, 0, 0, 0, 9, 8, 7}));
}

}  // namespace

namespace {

TEST(RemoteClientDefaultManager, WithoutAnInstalledCreatorEveryOperationIsNotSupported) {
  kvxtest::ClearLogRecords();
  RecordingRemoteClient client(42);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "_AllowCoherenceMode=true"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "_ParticipantContextId=42"));
  ASSERT_TRUE(client.Receive(Packet(3, Request(1, 0, ByteWriter().U32(1)))));
  EXPECT_EQ(client.LastMessage(), Packet(3, ResponseHead(1, 12)));
  ASSERT_TRUE(client.Receive(Packet(3, Request(7, 0, ByteWriter().U32(0).U32(0).U32(1)))));
  EXPECT_EQ(client.LastMessage(), Packet(3, ResponseHead(7, 12)));
  // Methods that need no manager still answer.
  ASSERT_TRUE(client.Receive(Packet(3, Request(407, 0))));
  EXPECT_EQ(client.LastMessage(), Packet(3, Container(ByteWriter().Append(ResponseHead(407, 0)).U32(5))));
}

}  // namespace
