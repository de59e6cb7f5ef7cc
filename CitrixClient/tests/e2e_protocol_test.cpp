// The remote protocol end to end: packets delivered through the real plug-in's data-arrival
// procedure, answers read from what its poll wrote through the engine's output buffer.
#include <gtest/gtest.h>

#include "LogRecords.h"
#include "support/PluginHarness.h"

namespace {

using vdtest::Hex;
using vdtest::HexOf;

// Sends hex-written packets into the plug-in and compares the bytes its poll writes back, so the
// tests pin down the wire format itself. SetUp opens the plug-in and drops what the open recorded;
// Exchange then delivers a packet, polls until there is no more data and takes the written chunks,
// leaving none for the next call. Numbers are little-endian: a message is a 4-byte client id, a
// 2-byte method and its content, and method 400 (9001) is a container around an inner message.
class ProtocolThroughPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = vdtest::OpenPlugin();
    ASSERT_TRUE(engine_->WriteHookRegistered());
    engine_->ClearRecords();
  }

  // Delivers one packet, polls until no data and returns what was written, chunk by chunk.
  std::vector<std::string> Exchange(const std::vector<uint8_t>& packet) {
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void.
    EXPECT_EQ(VD_STATUS_NO_DATA, engine_->DeliverAndDrain(packet));
    std::vector<std::string> out;
    for (const auto& chunk : engine_->TakeWritten()) out.push_back(HexOf(chunk.data));
    return out;
  }

  std::unique_ptr<enginehost::EngineHost> engine_;
};

TEST_F(ProtocolThroughPlugin, HandshakeIsAnsweredWithTheElevenByteReply) {
  // On the wire the reply is 15 bytes: the client id 0, then the eleven of the name (2 + 4 + 1 +
  // 4). Only the single byte differs, 00 for version 1 and 01 for version 2.
  struct Case {
    uint32_t version;
    const char* reply;
  } cases[] = {
      {1, "00000000" "0100" "01000000" "00" "01000000"},
      {2, "00000000" "0100" "01000000" "01" "01000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(std::vector<std::string>{HexOf(Hex(c.reply))}, Exchange(vdtest::Handshake(c.version)));
  }
  EXPECT_TRUE(engine_->Violations().empty());
}

TEST_F(ProtocolThroughPlugin, HandshakeDropsEveryRemoteClient) {
  Exchange(vdtest::Request(5, 407));
  kvxtest::ClearLogRecords();
  // Client 5 already had a manager, so without the handshake dropping it the next 407 would create
  // none and the count would be 0.
  Exchange(vdtest::Handshake());
  Exchange(vdtest::Request(5, 407));
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "creating new HidManager"));
}

TEST_F(ProtocolThroughPlugin, MalformedPacketsGetTheirFixedAnswers) {
  // The answer repeats as much of the request as could be read. Under four bytes there is no
  // client id, hence ffffffff; with fewer than six bytes after the id, only the id comes back;
  // beyond that, method and error 0c000000 follow. A container claiming 0x64 bytes with 6 present
  // fails as a whole, while an unknown inner method fails inside its container.
  struct Case {
    const char* name;
    const char* packet;
    std::vector<std::string> answer;
  } cases[] = {
      {"probe", "2a", {}},
      {"one other byte", "41", {"ffffffff"}},
      {"two bytes", "0102", {"ffffffff"}},
      {"three bytes", "010203", {"ffffffff"}},
      {"client id only", "05000000", {"05000000"}},
      {"client id and five bytes", "05000000 0700000000", {"05000000"}},
      {"short handshake", "00000000 0000 010000", {"00000000"}},
      {"container larger than the packet", "05000000 9001 64000000 9701 00000000",
       {"05000000" "9001" "0c000000"}},
      {"unknown method plain", "05000000 e703 00000000", {"05000000" "e703" "0c000000"}},
      {"unknown method wrapped", "05000000 9001 06000000 e703 00000000",
       {"05000000" "9001" "06000000" "e703" "0c000000"}},
      {"request shorter than its arguments", "05000000 0700 00000000 0000",
       {"05000000" "0700" "0c000000"}},
      {"method 401 without its argument", "05000000 9101 00000000",
       {"05000000" "9101" "0c000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer, Exchange(Hex(c.packet)));
  }
  EXPECT_TRUE(engine_->Violations().empty());
}

TEST_F(ProtocolThroughPlugin, ProtocolVersionIsAlwaysAnsweredInAContainer) {
  // Read in order: client 5, container 400, size 10 (2 + 4 + 4), method 407, result 0, version 5.
  // The last 5 is not the client id, as the test with id 0x12345678 shows.
  const std::string expected = HexOf(Hex("05000000" "9001" "0a000000" "9701" "00000000" "05000000"));
  EXPECT_EQ(std::vector<std::string>{expected}, Exchange(vdtest::Request(5, 407)));
  EXPECT_EQ(std::vector<std::string>{expected}, Exchange(vdtest::WrappedRequest(5, 407)));
  // Bytes after the inner message are not seen by the method.
  EXPECT_EQ(std::vector<std::string>{expected},
            Exchange(vdtest::Packet().Raw(vdtest::WrappedRequest(5, 407)).U32(0xDEADBEEF)));
}

TEST_F(ProtocolThroughPlugin, AnswersGoToTheClientIdOfTheRequest) {
  const std::string expected =
      HexOf(Hex("78563412" "9001" "0a000000" "9701" "00000000" "05000000"));
  EXPECT_EQ(std::vector<std::string>{expected}, Exchange(vdtest::Request(0x12345678, 407)));
}

TEST_F(ProtocolThroughPlugin, EveryChunkIsWrittenOnTheOpenedChannel) {
  Exchange(vdtest::Request(5, 407));
  engine_->ClearRecords();
  // Exchange keeps only the bytes, and this test also needs the channel and header size of the
  // chunk.
  engine_->DeliverAndDrain(vdtest::Request(5, 407));
  auto written = engine_->Written();
  ASSERT_EQ(1u, written.size());
  EXPECT_EQ(engine_->ChannelNumber(), written[0].channel);
  EXPECT_EQ(written[0].data.size(), written[0].headerSize);
}

}  // namespace
