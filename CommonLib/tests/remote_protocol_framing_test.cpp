// The client's reader of incoming packets and the message records it builds on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "RemoteProtocol/BufferReader.h"
#include "RemoteProtocol/HandshakeRecords.h"
#include "RemoteProtocol/IncomingMessage.h"
#include "RemoteProtocol/RemoteContainerMessage.h"
#include "RemoteProtocol/RemoteHidMessage.h"
#include "RemoteProtocol/RemoteHidResponse.h"
#include "RemoteProtocol/RemoteRawMessage.h"

using namespace RemoteProtocol;
using Bytes = std::vector<uint8_t>;

namespace {

void Put16(Bytes& b, uint16_t v) { AppendWire(b, v); }
void Put32(Bytes& b, uint32_t v) { AppendWire(b, v); }

Bytes Packet(uint32_t clientId, const Bytes& payload) {
  Bytes b;
  Put32(b, clientId);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes Head(uint16_t methodId, uint32_t selector, size_t argumentBytes = 0, uint8_t fill = 0xA5) {
  Bytes b;
  Put16(b, methodId);
  Put32(b, selector);
  b.insert(b.end(), argumentBytes, fill);
  return b;
}

// A container head announcing `announced` bytes, followed by `body`.
Bytes ContainerWithSize(uint32_t announced, const Bytes& body) {
  Bytes b;
  Put16(b, 400);
  Put32(b, announced);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// ---------------------------------------------------------------------------------------------
// Packets that carry no request.

struct NoRequestCase {
  const char* name;
  Bytes packet;
  IncomingMessageKind kind;
  uint32_t replyClientId;
  const char* logText;  // an error record that must be written, or null
};

class NoRequestPackets : public ::testing::TestWithParam<NoRequestCase> {};

TEST_P(NoRequestPackets, AreAnsweredAsTheProtocolSays) {
  const NoRequestCase& c = GetParam();
  kvxtest::ClearLogRecords();
  IncomingMessage message = ReadIncomingMessage(c.packet.data(), c.packet.size());
  EXPECT_EQ(message.kind, c.kind);
  if (c.kind == IncomingMessageKind::Malformed) {
    EXPECT_EQ(message.replyClientId, c.replyClientId);
    EXPECT_TRUE(message.replyPayload.empty());
  }
  if (c.logText != nullptr) {
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", c.logText)) << c.logText;
  } else {
    EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", ""), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, NoRequestPackets,
    ::testing::Values(
        NoRequestCase{"Probe", {0x2A}, IncomingMessageKind::Probe, 0, nullptr},
        NoRequestCase{"Empty", {}, IncomingMessageKind::Malformed, 0xFFFFFFFFu,
                      "not enough data in buffer for client id"},
        NoRequestCase{"OtherSingleByte", {0x2B}, IncomingMessageKind::Malformed, 0xFFFFFFFFu,
                      "1 not enough data in buffer for client id"},
        NoRequestCase{"TwoBytes", {0x2A, 0x2A}, IncomingMessageKind::Malformed, 0xFFFFFFFFu,
                      "2 not enough data in buffer for client id"},
        NoRequestCase{"ThreeBytes", {1, 2, 3}, IncomingMessageKind::Malformed, 0xFFFFFFFFu,
                      "3 not enough data in buffer for client id"},
        NoRequestCase{"ClientIdOnly", Packet(9, {}), IncomingMessageKind::Malformed, 9,
                      "0 bufferSize to small"},
        NoRequestCase{"ShortHandshake", Packet(0, {0, 0, 1, 0, 0}),
                      IncomingMessageKind::Malformed, 0, "5 bufferSize to small"},
        NoRequestCase{"ShortRequest", Packet(77, {7, 0, 0, 0, 0}),
                      IncomingMessageKind::Malformed, 77, "5 bufferSize to small"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The handshake.

struct HandshakeCase {
  uint32_t version;
  uint8_t mismatch;
};

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(Handshake, RepliesWithTheElevenBytesAndTheMismatchFlag) {
  kvxtest::ClearLogRecords();
  Bytes payload{0xCD, 0xAB};
  Put32(payload, GetParam().version);
  payload.push_back(0x99);  // trailing bytes are not looked at
  Bytes packet = Packet(0, payload);
  IncomingMessage message = ReadIncomingMessage(packet.data(), packet.size());
  ASSERT_EQ(message.kind, IncomingMessageKind::Handshake);
  EXPECT_EQ(message.replyClientId, 0u);
  EXPECT_EQ(message.serverProtocolVersion, GetParam().version);
  EXPECT_EQ(message.versionMismatch, GetParam().mismatch != 0);
  Bytes expected{1, 0, 1, 0, 0, 0, GetParam().mismatch, 1, 0, 0, 0};
  EXPECT_EQ(message.replyPayload, expected);
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "ServerProtocolVersion="));
  EXPECT_EQ(kvxtest::LogContains("ERRCODE", "invalid virtual channel protocol version"),
            GetParam().mismatch != 0);
}

INSTANTIATE_TEST_SUITE_P(Reader, Handshake,
                         ::testing::Values(HandshakeCase{1, 0}, HandshakeCase{2, 1},
                                           HandshakeCase{0, 1}, HandshakeCase{0xFFFFFFFFu, 1}));

// ---------------------------------------------------------------------------------------------
// Requests, plain and in containers.

struct RequestCase {
  const char* name;
  Bytes payload;
  uint16_t methodId;
  uint32_t selector;
  size_t messageOffset;  // from the start of the payload
  uint32_t messageSize;
  bool wrapped;
  const char* logText;  // an error record that must be written, or null
};

class Requests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(Requests, AreLocatedInsideTheirMessage) {
  const RequestCase& c = GetParam();
  kvxtest::ClearLogRecords();
  Bytes packet = Packet(0x01020304, c.payload);
  IncomingMessage message = ReadIncomingMessage(packet.data(), packet.size());
  ASSERT_EQ(message.kind, IncomingMessageKind::Request);
  const DecodedRequest& r = message.request;
  EXPECT_EQ(r.clientId, 0x01020304u);
  EXPECT_EQ(r.methodId, c.methodId);
  EXPECT_EQ(r.hidDevIdOrIndex, c.selector);
  EXPECT_EQ(r.message, packet.data() + 4 + c.messageOffset);
  EXPECT_EQ(r.messageSize, c.messageSize);
  EXPECT_EQ(r.wrapped, c.wrapped);
  if (c.logText != nullptr) {
    EXPECT_TRUE(kvxtest::LogContains("ERRCODE", c.logText)) << c.logText;
  } else {
    EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", ""), 0);
  }
}

Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Requests,
    ::testing::Values(
        RequestCase{"Plain", Head(7, 256, 12), 7, 256, 0, 18, false, nullptr},
        RequestCase{"PlainHeadOnly", Head(21, 0x11223344), 21, 0x11223344, 0, 6, false, nullptr},
        RequestCase{"Wrapped", RemoteContainerMessage::Wrap(Head(407, 5)), 407, 5, 6, 6, true,
                    nullptr},
        // Bytes after the inner message are not part of it.
        RequestCase{"WrappedWithTrailingBytes",
                    Append(RemoteContainerMessage::Wrap(Head(401, 3, 4)), {9, 9, 9, 9}), 401, 3,
                    6, 10, true, nullptr},
        // An announced size beyond the bytes present: read at the container head itself.
        RequestCase{"InnerLargerThanPresent", ContainerWithSize(13, Head(7, 1, 6)), 400, 13, 0,
                    18, false, "18 invalid buffer size"},
        RequestCase{"InnerSizeHuge", ContainerWithSize(0xFFFFFFFFu, Head(7, 1, 6)), 400,
                    0xFFFFFFFFu, 0, 18, false, "4294967295 containerMessage.InnerMessageSize"},
        // 0xFFFFFFFA + 6 wraps to 0 in 32 bits; the check must not.
        RequestCase{"InnerSizeWrapsIn32Bits", ContainerWithSize(0xFFFFFFFAu, Head(7, 1, 6)), 400,
                    0xFFFFFFFAu, 0, 18, false, "invalid buffer size"},
        RequestCase{"EmptyContainer", ContainerWithSize(0, {}), 400, 0, 0, 6, false,
                    "0 containerMessage.InnerMessageSize"},
        RequestCase{"InnerOneByte", ContainerWithSize(1, {7}), 400, 1, 0, 7, false,
                    "1 containerMessage.InnerMessageSize"},
        // An inner message of 2 to 5 bytes has a method id but no selector; the selector is
        // never read from the bytes after it.
        RequestCase{"InnerMethodIdOnly", ContainerWithSize(2, {0x99, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
                    0x199, 0, 6, 2, true, nullptr},
        RequestCase{"InnerFiveBytes", ContainerWithSize(5, {0x91, 0x01, 1, 2, 3, 4}), 0x191, 0, 6,
                    5, true, nullptr},
        // Only one level is unwrapped.
        RequestCase{"Nested",
                    RemoteContainerMessage::Wrap(RemoteContainerMessage::Wrap(Head(407, 0))), 400,
                    6, 6, 12, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, LogsTheRequestHead) {
  kvxtest::ClearLogRecords();
  Bytes packet = Packet(3, Head(9, 4711, 4));
  ReadIncomingMessage(packet.data(), packet.size());
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "methodId=9"));
  EXPECT_TRUE(kvxtest::LogContains("VALUE", "hidDevIdOrIndex=4711"));
}

TEST(Reader, NullDataIsMalformed) {
  IncomingMessage message = ReadIncomingMessage(nullptr, 100);
  EXPECT_EQ(message.kind, IncomingMessageKind::Malformed);
  EXPECT_EQ(message.replyClientId, 0xFFFFFFFFu);
}

TEST(Framing, ChannelMessageIsClientIdThenPayload) {
  Bytes payload = Head(7, 0);
  Bytes framed = FrameChannelMessage(0xA1B2C3D4, payload.data(), payload.size());
  EXPECT_EQ(framed, Packet(0xA1B2C3D4, payload));
  EXPECT_EQ(FrameChannelMessage(5, nullptr, 0), Packet(5, {}));
}

// ---------------------------------------------------------------------------------------------
// Records.

TEST(RemoteHidMessage, EncodesArgumentsPackedInOrder) {
  RemoteHidMessage<uint16_t, uint16_t, uint8_t> message;
  message.methodId = 19;
  message.hidDevIdOrIndex = 0x100;
  message.arguments = {0x0102, 0x0304, 0x05};
  static_assert(RemoteHidMessage<uint16_t, uint16_t, uint8_t>::GetBufferSize() == 11, "size");
  Bytes expected{19, 0, 0, 1, 0, 0, 0x02, 0x01, 0x04, 0x03, 0x05};
  EXPECT_EQ(message.Encode(), expected);

  RemoteHidMessage<uint16_t, uint16_t, uint8_t> decoded;
  ASSERT_TRUE((RemoteHidMessage<uint16_t, uint16_t, uint8_t>::Decode(expected.data(),
                                                                      expected.size(), decoded)));
  EXPECT_EQ(decoded.methodId, 19);
  EXPECT_EQ(decoded.hidDevIdOrIndex, 0x100u);
  EXPECT_EQ(decoded.Get<0>(), 0x0102);
  EXPECT_EQ(decoded.Get<1>(), 0x0304);
  EXPECT_EQ(decoded.Get<2>(), 0x05);
}

TEST(RemoteHidMessage, DecodeNeedsEveryArgumentByte) {
  Bytes bytes = Head(7, 0, 12);
  RemoteHidMessage<int32_t, int32_t, int32_t> m;
  EXPECT_TRUE((RemoteHidMessage<int32_t, int32_t, int32_t>::Decode(bytes.data(), 18, m)));
  EXPECT_FALSE((RemoteHidMessage<int32_t, int32_t, int32_t>::Decode(bytes.data(), 17, m)));
  EXPECT_FALSE((RemoteHidMessage<int32_t, int32_t, int32_t>::Decode(nullptr, 18, m)));
  RemoteHidMessage<> head;
  EXPECT_TRUE(RemoteHidMessage<>::Decode(bytes.data(), 6, head));
  EXPECT_FALSE(RemoteHidMessage<>::Decode(bytes.data(), 5, head));
}

struct ZeroFillCase {
  size_t recordBytes;  // bytes of the record present after the head
};

class ZeroFilledDecode : public ::testing::TestWithParam<ZeroFillCase> {};

TEST_P(ZeroFilledDecode, TakesAtMostTheRecordAndZeroFillsTheRest) {
  struct Record {
    uint8_t b[104];
  };
  Bytes bytes = Head(423, 7, GetParam().recordBytes, 0x5A);
  RemoteHidMessage<Record> m;
  ASSERT_TRUE(RemoteHidMessage<Record>::DecodeZeroFilled(bytes.data(), bytes.size(), m));
  EXPECT_EQ(m.methodId, 423);
  EXPECT_EQ(m.hidDevIdOrIndex, 7u);
  for (size_t i = 0; i < 104; ++i) {
    EXPECT_EQ(m.Get<0>().b[i], i < GetParam().recordBytes ? 0x5A : 0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, ZeroFilledDecode,
                         ::testing::Values(ZeroFillCase{0}, ZeroFillCase{50}, ZeroFillCase{103},
                                           ZeroFillCase{104}, ZeroFillCase{200}));

TEST(RemoteHidMessage, ZeroFilledDecodeNeedsTheHead) {
  struct Record {
    uint8_t b[8];
  };
  Bytes bytes = Head(423, 7);
  RemoteHidMessage<Record> m;
  EXPECT_FALSE(RemoteHidMessage<Record>::DecodeZeroFilled(bytes.data(), 5, m));
}

TEST(RemoteHidResponse, EncodesHeadAndContent) {
  RemoteHidResponse<uint32_t> response;
  response.methodId = 407;
  response.result = 0;
  response.content = 5;
  EXPECT_EQ(response.Encode(), (Bytes{0x97, 0x01, 0, 0, 0, 0, 5, 0, 0, 0}));
  RemoteHidResponse<> empty;
  empty.methodId = 7;
  empty.result = 12;
  EXPECT_EQ(empty.Encode(), (Bytes{7, 0, 12, 0, 0, 0}));

  Bytes bytes = response.Encode();
  RemoteHidResponse<uint32_t> decoded;
  ASSERT_TRUE(RemoteHidResponse<uint32_t>::Decode(bytes.data(), bytes.size(), decoded));
  EXPECT_EQ(decoded.methodId, 407);
  EXPECT_EQ(decoded.content, 5u);
  EXPECT_FALSE(RemoteHidResponse<uint32_t>::Decode(bytes.data(), bytes.size() - 1, decoded));
}

TEST(RemoteRawMessage, CarriesContentOfAnyLength) {
  RemoteRawMessage raw;
  raw.methodId = 430;
  raw.result = 16;
  raw.content = {1, 2, 3};
  Bytes bytes = raw.Encode();
  EXPECT_EQ(bytes, (Bytes{0xAE, 0x01, 16, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(raw.GetBufferSize(), 9u);
  RemoteRawMessage decoded;
  ASSERT_TRUE(RemoteRawMessage::Decode(bytes.data(), bytes.size(), decoded));
  EXPECT_EQ(decoded.content, raw.content);
  EXPECT_FALSE(RemoteRawMessage::Decode(bytes.data(), 5, decoded));
}

TEST(RemoteContainerMessage, WrapsAndUnwraps) {
  Bytes inner = Head(407, 0);
  Bytes wrapped = RemoteContainerMessage::Wrap(inner);
  EXPECT_EQ(wrapped, Append(Bytes{0x90, 0x01, 6, 0, 0, 0}, inner));
  const uint8_t* found = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(RemoteContainerMessage::Unwrap(wrapped.data(), wrapped.size(), found, size));
  EXPECT_EQ(found, wrapped.data() + 6);
  EXPECT_EQ(size, 6u);
  EXPECT_FALSE(RemoteContainerMessage::Unwrap(wrapped.data(), wrapped.size() - 1, found, size));
  EXPECT_FALSE(RemoteContainerMessage::Unwrap(inner.data(), inner.size(), found, size));
  EXPECT_FALSE(RemoteContainerMessage::Unwrap(wrapped.data(), 5, found, size));
}

TEST(BufferReader, ReadsInOrderAndNeverPastTheEnd) {
  Bytes bytes{1, 0, 0, 0, 2, 0, 3};
  BufferReader reader(bytes.data(), bytes.size());
  uint32_t a = 0;
  uint16_t b = 0;
  uint32_t tooWide = 77;
  ASSERT_TRUE(reader.Get(a));
  ASSERT_TRUE(reader.Get(b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(reader.Remaining(), 1u);
  EXPECT_FALSE(reader.Get(tooWide));
  EXPECT_EQ(tooWide, 77u);
  EXPECT_EQ(reader.Remaining(), 1u);
  EXPECT_FALSE(reader.Skip(2));
  EXPECT_TRUE(reader.Skip(1));
  EXPECT_EQ(reader.Remaining(), 0u);
  BufferReader none(nullptr, 10);
  EXPECT_EQ(none.Remaining(), 0u);
}

TEST(TextFields, CopyCutsAndTerminates) {
  char field[5];
  std::memset(field, 'x', sizeof(field));
  CopyTextToField(field, sizeof(field), "abcdefg");
  EXPECT_EQ(std::string(field, 5), std::string("abcd\0", 5));
  CopyTextToField(field, sizeof(field), "ab");
  EXPECT_EQ(std::string(field, 5), std::string("ab\0\0\0", 5));
  CopyTextToField(field, sizeof(field), static_cast<const char*>(nullptr));
  EXPECT_EQ(std::string(field, 5), std::string(5, '\0'));
  char16_t wide[3] = {u'a', u'b', u'c'};
  TerminateTextField(wide);
  EXPECT_EQ(wide[2], u'\0');
  EXPECT_EQ(wide[1], u'b');
}

}  // namespace
