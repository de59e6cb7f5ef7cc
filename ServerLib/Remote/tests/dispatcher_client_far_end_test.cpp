// The dispatcher client end to end: requests cross the dispatcher stand-in (started by the
// client) and the channel to the simulated-bus plug-in in an engine host's far-end mode;
// answers, device events and the dispatcher's reconnect signal come back to the owner.
#define KVX_LOG_TAG "Test.LIB"
#include <gtest/gtest.h>

#include <future>

#include "support/DispatcherClientSupport.h"
#include "support/HopFixture.h"

namespace {

using kvxtest::Bytes;
using kvxtest::Hex;
using kvxtest::HexOf;
using kvxtest::RecordingOwner;

constexpr DWORD kAnswerMs = 20000;

const Bytes kVersionRequest = Hex("9001 06000000 9701 00000000");
const Bytes kVersionAnswer = Hex("9701 00000000 05000000");
const Bytes kOpenRequest = Hex("0100 00000000 00000000");
const Bytes kOpenAnswer = Hex("0100 00000000");
const Bytes kActivateRequest = Hex("0300 00000000");
const Bytes kActivateAnswer = Hex("0300 00000000");
const Bytes kReconnect = Hex("2c01 00000000");

const RemoteChannelNames& Entry2() { return RemoteChannelTable::Get(RemoteChannelId::SecondChannel); }

// One dispatcher client of mode Citrix2 with its recording owner.
struct Server {
  RecordingOwner owner;
  std::unique_ptr<DispatcherClient> client;

  Server()
      : client(std::make_unique<DispatcherClient>(HidManagerMode::Citrix2, kvxtest::ExpansionFor(),
                                                  RemoteChannelId::SecondChannel)) {
    client->SetOwner(&owner);
  }

  bool Send(const Bytes& request) {
    return client->SendToDispatcherServer(request.data(), static_cast<uint32_t>(request.size()));
  }

  // The request's answer, which must be the next message the owner got.
  std::string Exchange(const Bytes& request, const Bytes& answerStart) {
    const size_t before = owner.Messages().size();
    if (!Send(request)) return "(not sent)";
    std::optional<Bytes> answer = owner.WaitFor(answerStart, kAnswerMs, before);
    const std::vector<Bytes> messages = owner.Messages();
    if (!answer || messages.size() <= before) return "(none)";
    return HexOf(messages[before]);
  }
};

class DispatcherClientFarEnd : public kvxtest::HopFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HopFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartHop());
  }
  void ReleaseHopUsers() override { m_servers.clear(); }

  // A connected server once the dispatcher is connected to the far end.
  Server& ConnectedServer() {
    m_servers.push_back(std::make_unique<Server>());
    Server& server = *m_servers.back();
    EXPECT_TRUE(server.client->Connect());
    EXPECT_TRUE(kvxtest::WaitForEvent(Entry2().ConnectedEventName, kAnswerMs));
    return server;
  }

  std::vector<std::unique_ptr<Server>> m_servers;
};

// The version request in its container reaches the plug-in; the answer arrives without client
// id and container. After Open and Activate a foot switch plugged on the far end arrives as
// event 200 of 298 bytes: devInstance 256, devId 0x18440911, uMsg 3, dwParam1 40.
TEST_F(DispatcherClientFarEnd, AnswersAndDeviceEventsReachTheOwner) {
  Server& server = ConnectedServer();
  EXPECT_EQ(server.Exchange(kVersionRequest, Hex("9701")), HexOf(kVersionAnswer));
  EXPECT_EQ(server.Exchange(kOpenRequest, Hex("0100")), HexOf(kOpenAnswer));
  EXPECT_EQ(server.Exchange(kActivateRequest, Hex("0300")), HexOf(kActivateAnswer));

  EXPECT_EQ("ok", m_farEnd->Control("plug pedal 6212 buttons=3"));
  std::optional<Bytes> arrival = server.owner.WaitFor(Hex("c800 00000000 00010000"), kAnswerMs);
  ASSERT_TRUE(arrival);
  EXPECT_EQ(arrival->size(), 298u);
  EXPECT_EQ(HexOf(Bytes(arrival->begin(), arrival->begin() + 26)),
            "c800" "00000000" "00010000" "11094418" "03000000" "2800000000000000");
  EXPECT_EQ("ok", m_farEnd->Control("unplug pedal"));
}

// Two servers on one dispatcher each get only their own answers, and each hears of a far-end
// reconnect.
TEST_F(DispatcherClientFarEnd, TwoServersGetTheirOwnAnswersAndEachTheReconnect) {
  Server& first = ConnectedServer();
  Server& second = ConnectedServer();
  EXPECT_EQ(first.Exchange(kVersionRequest, Hex("9701")), HexOf(kVersionAnswer));
  EXPECT_EQ(second.Exchange(kOpenRequest, Hex("0100")), HexOf(kOpenAnswer));
  EXPECT_EQ(first.owner.Messages(), std::vector<Bytes>{kVersionAnswer});
  EXPECT_EQ(second.owner.Messages(), std::vector<Bytes>{kOpenAnswer});

  EXPECT_EQ("ok", m_farEnd->Control("reconnect"));
  for (Server* server : {&first, &second}) {
    EXPECT_EQ(server->owner.WaitFor(kReconnect, kAnswerMs), kReconnect);
  }
  // The connection is back: requests go through again.
  EXPECT_TRUE(kvxtest::WaitForEvent(Entry2().ConnectedEventName, kAnswerMs));
  EXPECT_EQ(first.Exchange(kVersionRequest, Hex("9701")), HexOf(kVersionAnswer));
}

}  // namespace
