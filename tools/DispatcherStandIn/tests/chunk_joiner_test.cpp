// The joiner is OS-free; this table runs under Wine with the other tests and natively in the
// fuzzer's seeds.
#include <gtest/gtest.h>

#include "kvxusblb/testing/HexBytes.h"

#include <string>
#include <vector>

#include "ChunkJoiner.h"
#include "RemoteProtocol/HidManagerRemoteMethods.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kvxtest::Hex;

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct JoinCase {
  const char* name;
  size_t chunkSize;
  size_t maxMessageSize;
  std::vector<Bytes> chunks;
  std::vector<Bytes> messages;  // in order of completion
  uint32_t dropped;
};

// Client 1's unknown-id answer {999, 12}: 10 bytes, announced by its own head.
const Bytes kUnknownAnswer = Hex("01000000 e703 0c000000");
// The handshake reply: client id 0 and 11 bytes.
const Bytes kHandshakeReply = Hex("00000000 0100 01000000 00 01000000");
// Client 2's container {400, 10, 407, 0, 5}.
const Bytes kContainer = Hex("02000000 9001 0a000000 9701 00000000 05000000");
// A device event: 4 + 298 bytes.
const Bytes kEvent = Cat({Hex("03000000 c800 00000000"), Filled(292, 0x11)});

std::vector<JoinCase> JoinCases() {
  return {
      {"ShortChunkIsAWholeMessage", 100, ChunkJoiner::kDefaultMaxMessageSize, {kContainer}, {kContainer}, 0},
      {"ChunksEndingWithAShortOne", 4, ChunkJoiner::kDefaultMaxMessageSize,
       {Hex("02000000"), Hex("9001 0a00"), Hex("0000 9701"), Hex("0000 0000"), Hex("0500 00")},
       {Hex("02000000 9001 0a000000 9701 00000000 050000")}, 0},
      {"UnknownAnswerOfTwoFullChunks", 5, ChunkJoiner::kDefaultMaxMessageSize,
       {Hex("01000000 e7"), Hex("03 0c000000")}, {kUnknownAnswer}, 0},
      {"HandshakeReplyOfThreeFullChunks", 5, ChunkJoiner::kDefaultMaxMessageSize,
       {Hex("00000000 01"), Hex("00 01000000"), Hex("00 01000000")}, {kHandshakeReply}, 0},
      {"ContainerOfTwoFullChunks", 10, ChunkJoiner::kDefaultMaxMessageSize,
       {Hex("02000000 9001 0a000000"), Hex("9701 00000000 05000000")}, {kContainer}, 0},
      {"ContainerHeadSplitAcrossChunks", 4, ChunkJoiner::kDefaultMaxMessageSize,
       {Hex("02000000"), Hex("9001 0a00"), Hex("0000 9701"), Hex("0000 0000"), Hex("0500 0000")},
       {kContainer}, 0},
      {"DeviceEventOfTwoFullChunks", 151, ChunkJoiner::kDefaultMaxMessageSize,
       {Bytes(kEvent.begin(), kEvent.begin() + 151), Bytes(kEvent.begin() + 151, kEvent.end())},
       {kEvent}, 0},
      {"MessagesBackToBack", 10, ChunkJoiner::kDefaultMaxMessageSize,
       {kUnknownAnswer, Hex("02000000 9001 0a000000"), Hex("9701 00000000 05000000"), Hex("01000000 e703")},
       {kUnknownAnswer, kContainer, Hex("01000000 e703")}, 0},
      {"ShortChunkEndsAContainerBeforeItsLength", 10, ChunkJoiner::kDefaultMaxMessageSize,
       {Hex("02000000 9001 64000000"), Hex("9701")}, {Hex("02000000 9001 64000000 9701")}, 0},
      {"OverLongMessageIsDroppedWhole", 8, 20,
       {Hex("01000000 9001 6400"), Filled(8, 0), Filled(8, 0), Filled(2, 0), kUnknownAnswer},
       {kUnknownAnswer}, 1},
      {"HugeAnnouncedContainerIsDroppedAtTheBound", 10, 30,
       {Hex("02000000 9001 ffffffff"), Filled(10, 0), Filled(10, 0), Filled(3, 0), kUnknownAnswer},
       {kUnknownAnswer}, 1},
      {"EmptyChunksBetweenMessagesGiveNothing", 10, ChunkJoiner::kDefaultMaxMessageSize,
       {Bytes{}, kUnknownAnswer, Bytes{}}, {kUnknownAnswer}, 0},
      {"LoneProbeByteIsAMessage", 10, ChunkJoiner::kDefaultMaxMessageSize, {Hex("2a")}, {Hex("2a")}, 0},
  };
}

class ChunkJoinerCases : public ::testing::TestWithParam<JoinCase> {};

TEST_P(ChunkJoinerCases, JoinIntoWholeMessages) {
  const JoinCase& c = GetParam();
  ChunkJoiner joiner(c.chunkSize, c.maxMessageSize);
  std::vector<Bytes> messages;
  for (const Bytes& chunk : c.chunks) {
    if (std::optional<Bytes> message = joiner.Add(chunk.data(), chunk.size())) {
      messages.push_back(*message);
    }
  }
  EXPECT_EQ(messages, c.messages);
  EXPECT_EQ(joiner.DroppedMessages(), c.dropped);
  EXPECT_EQ(joiner.PendingBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkJoinerCases, ::testing::ValuesIn(JoinCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkJoinerTest, FirstGenerationAnswerEndsAtItsFixedContent) {
  const RemoteProtocol::RemoteMethodInfo* zmr = RemoteProtocol::HidManagerRemoteMethods::Find(5);
  ASSERT_NE(zmr, nullptr);
  ASSERT_GT(zmr->responseSize, 0u);
  const Bytes answer = Cat({Hex("07000000 0500 00000000"), Filled(zmr->responseSize, 0x5A)});
  ChunkJoiner joiner(answer.size() / 2, ChunkJoiner::kDefaultMaxMessageSize);
  ASSERT_EQ(answer.size() % 2, 0u);
  EXPECT_FALSE(joiner.Add(answer.data(), answer.size() / 2));
  std::optional<Bytes> whole = joiner.Add(answer.data() + answer.size() / 2, answer.size() / 2);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, answer);
}

TEST(ChunkJoinerTest, ResetForgetsAMessageBegun) {
  ChunkJoiner joiner(4, ChunkJoiner::kDefaultMaxMessageSize);
  const Bytes head = Hex("02000000");
  EXPECT_FALSE(joiner.Add(head.data(), head.size()));
  EXPECT_EQ(joiner.PendingBytes(), 4u);
  joiner.Reset();
  EXPECT_EQ(joiner.PendingBytes(), 0u);
  const Bytes probe = Hex("2a");
  EXPECT_EQ(joiner.Add(probe.data(), probe.size()), probe);
}

struct LengthCase {
  const char* name;
  Bytes head;
  std::optional<uint64_t> length;
};

TEST(ChunkJoinerTest, AnnouncedLengths) {
  const std::vector<LengthCase> cases = {
      {"TooShortForClientId", Hex("010000"), std::nullopt},
      {"HandshakeFromClientIdAlone", Hex("00000000"), 15},
      {"TooShortForMethodId", Hex("01000000 90"), std::nullopt},
      {"ContainerWithoutSize", Hex("01000000 9001 0a00"), std::nullopt},
      {"Container", Hex("01000000 9001 0a000000"), 20},
      {"HugeContainerDoesNotWrap", Hex("01000000 9001 ffffffff"), uint64_t{0xFFFFFFFF} + 10},
      {"DeviceEvent", Hex("01000000 c800"), 302},
      {"UnknownId", Hex("01000000 e703"), 10},
      {"ContainerKindSentPlainIsARefusal", Hex("01000000 9701"), 10},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChunkJoiner::AnnouncedLength(c.head.data(), c.head.size()), c.length);
  }
}

}  // namespace
