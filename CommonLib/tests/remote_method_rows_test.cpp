// The method rows as both ends use them: the requests the server end writes, the answers it
// reads (whole, short, cut, lists that end early), and the round trip of every row through the
// client end's reading of requests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "RemoteProtocol/HidManagerRemoteMethods.h"

using namespace RemoteProtocol;
using Bytes = std::vector<uint8_t>;

namespace {

template <typename... T>
Bytes Cat(const T&... values) {
  Bytes bytes;
  (AppendWire(bytes, values), ...);
  return bytes;
}

Bytes Join(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// n bytes that differ from each other and from zero.
Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((seed + i * 7) | 1);
  return bytes;
}

template <typename T>
T Patterned(uint8_t seed) {
  T value;
  Bytes bytes = Pattern(sizeof(T), seed);
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

template <typename T>
Bytes BytesOf(const T& value) {
  return Cat(value);
}

constexpr uint32_t kSel = 0x01020304;

// ---------------------------------------------------------------------------------------------
// Requests as the server end writes them.

struct RequestCase {
  std::string name;
  Bytes encoded;
  uint32_t rowMessageSize;  // the row's kRequestMessageSize
  Bytes expected;
};

std::vector<RequestCase> RequestCases() {
  const auto config = Patterned<_KVXUSB_DeviceConfiguration>(3);
  const auto keys = Patterned<KeyboardButtonConfigurationArgs>(5);
  return {
      {"PlainWithArguments", Method::SetLED::EncodeRequest(kSel, 1, -2, 3),
       Method::SetLED::kRequestMessageSize,
       Cat(uint16_t(7), kSel, int32_t(1), int32_t(-2), int32_t(3))},
      {"PlainHeadOnly", Method::Close::EncodeRequest(kSel), Method::Close::kRequestMessageSize,
       Cat(uint16_t(2), kSel)},
      {"PlainOddSizes", Method::WriteCodepage::EncodeRequest(kSel, 0x1111, 0x2222, 0x33),
       Method::WriteCodepage::kRequestMessageSize,
       Cat(uint16_t(19), kSel, uint16_t(0x1111), uint16_t(0x2222), uint8_t(0x33))},
      {"ContainerWithArgument", Method::SetEventMode::EncodeRequest(kSel, EventMode(9)),
       Method::SetEventMode::kRequestMessageSize,
       Cat(uint16_t(400), uint32_t(10), uint16_t(401), kSel, uint32_t(9))},
      {"ContainerWithRecord",
       Method::AssignButtonToKeyboardEvent::EncodeRequest(kSel, ConfigButtons(4), keys),
       Method::AssignButtonToKeyboardEvent::kRequestMessageSize,
       Join(Cat(uint16_t(400), uint32_t(22), uint16_t(410), kSel, uint32_t(4)), BytesOf(keys))},
      {"StructActionWholeRecord",
       Method::SetDeviceConfigurationVariableLength::EncodeRequest(kSel, config),
       Method::SetDeviceConfigurationVariableLength::kRequestMessageSize,
       Join(Cat(uint16_t(400), uint32_t(110), uint16_t(423), kSel), BytesOf(config))},
      {"StructResponseHeadOnly", Method::GetDeviceConfigurationVariableLength::EncodeRequest(kSel),
       Method::GetDeviceConfigurationVariableLength::kRequestMessageSize,
       Cat(uint16_t(400), uint32_t(6), uint16_t(424), kSel)},
      {"VectorHeadOnly", Method::GetAllDeviceDescriptions::EncodeRequest(0),
       Method::GetAllDeviceDescriptions::kRequestMessageSize,
       Cat(uint16_t(400), uint32_t(6), uint16_t(427), uint32_t(0))},
      {"RawHeadOnly", Method::ExtensionGetDeviceInfoFromId::EncodeRequest(kSel),
       Method::ExtensionGetDeviceInfoFromId::kRequestMessageSize,
       Cat(uint16_t(400), uint32_t(6), uint16_t(431), kSel)},
  };
}

class Requests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(Requests, AreWrittenAsTheRowSays) {
  const RequestCase& c = GetParam();
  EXPECT_EQ(c.encoded, c.expected);
  EXPECT_EQ(c.encoded.size(), c.rowMessageSize);
}

INSTANTIATE_TEST_SUITE_P(Rows, Requests, ::testing::ValuesIn(RequestCases()),
                         [](const ::testing::TestParamInfo<RequestCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// Answers as the server end reads them.

using StatusRow = Method::GetDeviceStatusVariableLength;  // a 16-byte record

struct RecordAnswerCase {
  size_t contentBytes;  // bytes after the head
  bool complete;
};

class RecordAnswers : public ::testing::TestWithParam<RecordAnswerCase> {};

TEST_P(RecordAnswers, TakeWhatArrivedZeroFilledAndSayWhetherItWasAll) {
  const size_t present = GetParam().contentBytes;
  Bytes content = Pattern(present, 9);
  Bytes answer = Join(Cat(uint16_t(404), uint32_t(17)), content);
  StatusRow::Answer read;
  ASSERT_TRUE(StatusRow::DecodeAnswer(answer.data(), answer.size(), read));
  EXPECT_EQ(read.methodId, 404u);
  EXPECT_EQ(read.result, 17u);
  EXPECT_EQ(read.complete, GetParam().complete);
  Bytes expected = content;
  expected.resize(sizeof(_KVXUSB_DeviceStatus), 0);
  EXPECT_EQ(BytesOf(read.content), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordAnswers,
                         ::testing::Values(RecordAnswerCase{0, false}, RecordAnswerCase{10, false},
                                           RecordAnswerCase{15, false}, RecordAnswerCase{16, true},
                                           RecordAnswerCase{24, true}),
                         [](const ::testing::TestParamInfo<RecordAnswerCase>& info) {
                           return "Content" + std::to_string(info.param.contentBytes);
                         });

TEST(Answers, WithoutAWholeHeadAreNotRead) {
  Bytes answer = Cat(uint16_t(404), uint32_t(0));
  for (size_t size = 0; size < kMessageHeadSize; ++size) {
    StatusRow::Answer record;
    EXPECT_FALSE(StatusRow::DecodeAnswer(answer.data(), size, record)) << size;
    Method::Close::Answer action;
    EXPECT_FALSE(Method::Close::DecodeAnswer(answer.data(), size, action)) << size;
  }
  StatusRow::Answer none;
  EXPECT_FALSE(StatusRow::DecodeAnswer(nullptr, 22, none));
}

TEST(Answers, OfAnActionAreTheHeadAlone) {
  Bytes answer = Cat(uint16_t(2), uint32_t(13), uint32_t(0xDEAD));
  Method::Close::Answer read;
  ASSERT_TRUE(Method::Close::DecodeAnswer(answer.data(), answer.size(), read));
  EXPECT_EQ(read.methodId, 2u);
  EXPECT_EQ(read.result, 13u);
  EXPECT_TRUE(read.complete);
}

using ListRow = Method::GetAllDeviceDescriptions;  // 20-byte records

struct ListAnswerCase {
  std::string name;
  Bytes content;  // after the head
  size_t records;
  bool complete;
};

std::vector<ListAnswerCase> ListCases() {
  const Bytes three = Pattern(3 * sizeof(_KVXUSB_DeviceDescription), 11);
  const Bytes twoAndAHalf(three.begin(), three.end() - 10);
  return {
      {"ThreeOfThree", Join(Cat(uint32_t(3)), three), 3, true},
      {"LastOneCut", Join(Cat(uint32_t(3)), twoAndAHalf), 2, false},
      {"MoreThanAnnounced", Join(Cat(uint32_t(2)), three), 2, true},
      {"Empty", Cat(uint32_t(0)), 0, true},
      {"HugeCountFewRecords", Join(Cat(uint32_t(0xFFFFFFFF)), three), 3, false},
      {"NoCount", Cat(uint16_t(0)), 0, false},
  };
}

class ListAnswers : public ::testing::TestWithParam<ListAnswerCase> {};

TEST_P(ListAnswers, HoldOnlyTheRecordsThatArrivedWhole) {
  const ListAnswerCase& c = GetParam();
  Bytes answer = Join(Cat(uint16_t(427), uint32_t(0)), c.content);
  ListRow::Answer read;
  read.content.resize(7);  // whatever the caller held is replaced
  ASSERT_TRUE(ListRow::DecodeAnswer(answer.data(), answer.size(), read));
  EXPECT_EQ(read.complete, c.complete);
  ASSERT_EQ(read.content.size(), c.records);
  for (size_t i = 0; i < c.records; ++i) {
    Bytes record(c.content.begin() + 4 + i * 20, c.content.begin() + 4 + (i + 1) * 20);
    EXPECT_EQ(BytesOf(read.content[i]), record) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ListAnswers, ::testing::ValuesIn(ListCases()),
                         [](const ::testing::TestParamInfo<ListAnswerCase>& info) {
                           return info.param.name;
                         });

TEST(Answers, RawTakeEveryByteAfterTheHead) {
  using Raw = Method::ExtensionTessalineCombinedInitialization;
  for (size_t size : {0, 1, 900}) {
    Bytes bytes = Pattern(size, 13);
    Bytes answer = Join(Cat(uint16_t(433), uint32_t(0)), bytes);
    Raw::Answer read;
    ASSERT_TRUE(Raw::DecodeAnswer(answer.data(), answer.size(), read));
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(read.content, bytes);
  }
}

// ---------------------------------------------------------------------------------------------
// Every row: the server's request read back as the client end reads it, and the client's answer
// read back as the server end reads it.

template <typename Row>
Bytes ArgumentBytes(const typename Row::Request& request) {
  Bytes bytes;
  std::apply([&](const auto&... args) { (AppendWire(bytes, args), ...); }, request.arguments);
  return bytes;
}

template <typename Row>
typename Row::Request PatternedRequest() {
  typename Row::Request request;
  uint8_t seed = 21;
  std::apply(
      [&](auto&... args) { ((args = Patterned<std::decay_t<decltype(args)>>(seed++)), ...); },
      request.arguments);
  return request;
}

template <typename Row>
void CheckRequestRoundTrip() {
  const typename Row::Request sent = PatternedRequest<Row>();
  Bytes encoded = std::apply(
      [](const auto&... args) { return Row::EncodeRequest(kSel, args...); }, sent.arguments);
  ASSERT_EQ(encoded.size(), Row::kRequestMessageSize);

  const uint8_t* inner = encoded.data();
  uint32_t innerSize = static_cast<uint32_t>(encoded.size());
  ASSERT_EQ(RemoteContainerMessage::IsContainer(encoded.data(), encoded.size()),
            Row::kInContainer);
  if (Row::kInContainer) {
    ASSERT_TRUE(RemoteContainerMessage::Unwrap(encoded.data(), encoded.size(), inner, innerSize));
  }
  EXPECT_EQ(innerSize, Row::Request::GetBufferSize());
  EXPECT_GE(innerSize, Row::kRequestSize);

  typename Row::Request received;
  ASSERT_TRUE(Row::Request::Decode(inner, innerSize, received));
  EXPECT_EQ(received.methodId, Row::kMethodId);
  EXPECT_EQ(received.hidDevIdOrIndex, kSel);
  EXPECT_EQ(ArgumentBytes<Row>(received), ArgumentBytes<Row>(sent));
}

template <typename Row>
typename Row::ResultType PatternedResult() {
  using Result = typename Row::ResultType;
  if constexpr (Row::kKind == RemoteMethodKind::RawResponse) {
    return Pattern(900, 31);
  } else if constexpr (Row::kKind == RemoteMethodKind::VectorResponse) {
    using Record = typename Result::value_type;
    return {Patterned<Record>(31), Patterned<Record>(33)};
  } else {
    return Patterned<Result>(31);
  }
}

template <typename Row>
void CheckAnswerRoundTrip() {
  using Result = typename Row::ResultType;
  auto read = std::make_unique<typename Row::Answer>();
  if constexpr (std::is_void<Result>::value) {
    Bytes encoded = Row::EncodeAnswer(23);
    EXPECT_EQ(encoded, Cat(Row::kMethodId, uint32_t(23)));
    ASSERT_TRUE(Row::DecodeAnswer(encoded.data(), encoded.size(), *read));
  } else {
    auto sent = std::make_unique<Result>(PatternedResult<Row>());
    Bytes encoded = Row::EncodeAnswer(23, *sent);
    if (Row::kContentSize != 0) {
      EXPECT_EQ(encoded.size(), kMessageHeadSize + Row::kContentSize);
    }
    ASSERT_TRUE(Row::DecodeAnswer(encoded.data(), encoded.size(), *read));
    if constexpr (Row::kKind == RemoteMethodKind::VectorResponse) {
      ASSERT_EQ(read->content.size(), sent->size());
      for (size_t i = 0; i < sent->size(); ++i) {
        EXPECT_EQ(BytesOf(read->content[i]), BytesOf((*sent)[i]));
      }
    } else if constexpr (Row::kKind == RemoteMethodKind::RawResponse) {
      EXPECT_EQ(read->content, *sent);
    } else {
      EXPECT_EQ(std::memcmp(&read->content, sent.get(), sizeof(Result)), 0);
    }
  }
  EXPECT_EQ(read->methodId, Row::kMethodId);
  EXPECT_EQ(read->result, 23u);
  EXPECT_TRUE(read->complete);
}

TEST(EveryRow, RoundTripsRequestAndAnswer) {
  size_t rows = 0;
  HidManagerRemoteMethods::ForEach([&](auto row) {
    using Row = decltype(row);
    SCOPED_TRACE(Row::kName);
    CheckRequestRoundTrip<Row>();
    CheckAnswerRoundTrip<Row>();
    ++rows;
  });
  EXPECT_EQ(rows, HidManagerRemoteMethods::kCount);
}

// ---------------------------------------------------------------------------------------------
// Looking rows up by id.

TEST(Lookup, FindsRowsByIdAndNothingElse) {
  const RemoteMethodInfo* info = HidManagerRemoteMethods::Find(7);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "SetLED");
  EXPECT_EQ(info->kind, RemoteMethodKind::ActionPlain);
  EXPECT_EQ(info->requestSize, 18u);
  EXPECT_EQ(HidManagerRemoteMethods::Find(400), nullptr);
  EXPECT_EQ(HidManagerRemoteMethods::IndexOf(400), HidManagerRemoteMethods::kCount);

  std::string visited;
  EXPECT_TRUE(
      HidManagerRemoteMethods::Visit(427, [&](auto row) { visited = decltype(row)::kName; }));
  EXPECT_EQ(visited, "GetAllDeviceDescriptions");
  EXPECT_FALSE(HidManagerRemoteMethods::Visit(999, [&](auto) { visited = "called"; }));
  EXPECT_EQ(visited, "GetAllDeviceDescriptions");
}

}  // namespace
