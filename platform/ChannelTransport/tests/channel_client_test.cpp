#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelTransport/ChannelClient.h"
#include "FarEndTestServer/FarEndTestServer.h"

using ChannelTransport::OpenChannel;
using ChannelTransport::ReadPacket;
using ChannelTransport::ReadStatus;
using ChannelTransport::WritePacket;
using kvxtest::FarEndTestServer;
using kvxtest::Packet;

namespace {

constexpr wchar_t kFarEnd[] = L"TransportTest";

class ChannelClient : public ::testing::Test {
 protected:
  void SetUp() override { ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, kFarEnd); }
  void TearDown() override {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, nullptr);
  }

  static bool Write(HANDLE channel, const Packet& packet, uint32_t* written = nullptr) {
    uint32_t ignored = 0;
    return WritePacket(channel, packet.data(), static_cast<uint32_t>(packet.size()), 2000,
                       written ? written : &ignored);
  }
};

TEST_F(ChannelClient, OpenFailsAsForAClientWithoutTheChannel) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  struct Case {
    const char* name;
    const wchar_t* farEndVariable;  // null: unset
    const char* channel;
  } cases[] = {
      {"no far end in the environment", nullptr, "KvxCtr2"},
      {"a far end that does not run", L"NoSuchFarEnd", "KvxCtr2"},
      {"a channel the far end does not offer", kFarEnd, "KvxCtrl"},
  };
  for (const Case& c : cases) {
    ::SetEnvironmentVariableW(ChannelTransport::kFarEndVariable, c.farEndVariable);
    ::SetLastError(0);
    ScopedHandle2 channel = OpenChannel(c.channel);
    EXPECT_FALSE(channel) << c.name;
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.name;
  }
  EXPECT_EQ(farEnd.Connections("KvxCtr2"), 0u);
}

TEST_F(ChannelClient, EachWriteIsOnePacketAtTheFarEnd) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2", "KvxCtrl"});
  ScopedHandle2 channel = OpenChannel("KvxCtr2");
  ASSERT_TRUE(channel);
  uint32_t written = 0;
  EXPECT_TRUE(Write(channel.Get(), {0x2a}, &written));
  EXPECT_EQ(written, 1u);
  EXPECT_TRUE(Write(channel.Get(), {1, 2, 3}));
  EXPECT_EQ(farEnd.WaitForPackets("KvxCtr2", 2, 2000), (std::vector<Packet>{{0x2a}, {1, 2, 3}}));
  EXPECT_TRUE(farEnd.Packets("KvxCtrl").empty());
}

TEST_F(ChannelClient, ReadsOnePacketWithinItsBound) {
  FarEndTestServer farEnd(kFarEnd, {"KvxCtr2"});
  ScopedHandle2 channel = OpenChannel("KvxCtr2");
  ASSERT_TRUE(channel);
  ASSERT_TRUE(Write(channel.Get(), {0x2a}));
  ASSERT_EQ(farEnd.WaitForPackets("KvxCtr2", 1, 2000).size(), 1u);

  Packet got;
  EXPECT_EQ(ReadPacket(channel.Get(), 16, 100, got), ReadStatus::Timeout);
  EXPECT_TRUE(got.empty());

  // An over-long packet is dropped whole; the packet after it arrives intact.
  ASSERT_TRUE(farEnd.Send("KvxCtr2", Packet(10000, 0x55)));
  ASSERT_TRUE(farEnd.Send("KvxCtr2", {9, 8, 7}));
  EXPECT_EQ(ReadPacket(channel.Get(), 16, 2000, got), ReadStatus::TooLong);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(ReadPacket(channel.Get(), 16, 2000, got), ReadStatus::Packet);
  EXPECT_EQ(got, (Packet{9, 8, 7}));
}

TEST_F(ChannelClient, AFarEndThatGoesAwayBreaksTheChannel) {
  auto farEnd = std::make_unique<FarEndTestServer>(kFarEnd, std::vector<std::string>{"KvxCtr2"});
  ScopedHandle2 channel = OpenChannel("KvxCtr2");
  ASSERT_TRUE(channel);
  ASSERT_TRUE(Write(channel.Get(), {0x2a}));
  ASSERT_EQ(farEnd->WaitForPackets("KvxCtr2", 1, 2000).size(), 1u);
  farEnd.reset();
  Packet got;
  EXPECT_EQ(ReadPacket(channel.Get(), 16, 2000, got), ReadStatus::Broken);
  EXPECT_FALSE(Write(channel.Get(), {0x2a}));
}

TEST_F(ChannelClient, AWriteTheFarEndNeverTakesIsCancelledAfterItsBound) {
  // A far end of its own that accepts but never reads, with a tiny pipe buffer.
  const std::wstring name = ChannelTransport::ChannelPipeName(kFarEnd, "KvxCtr2");
  ScopedHandle2 server(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                          16, 16, 0, nullptr));
  ASSERT_TRUE(server);
  ScopedHandle2 channel = OpenChannel("KvxCtr2");
  ASSERT_TRUE(channel);
  Packet big(1 << 20, 0x11);
  uint32_t written = 12345;
  const DWORD started = ::GetTickCount();
  EXPECT_FALSE(
      WritePacket(channel.Get(), big.data(), static_cast<uint32_t>(big.size()), 300, &written));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_LT(::GetTickCount() - started, 5000u);
  EXPECT_LT(written, big.size());
}

}  // namespace
