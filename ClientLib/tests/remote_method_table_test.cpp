// The method table's shape and its answers to unknown and short requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "remote_method_fixture.h"

using namespace remote_method_test;
using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

// How the protocol says a method answers, written down independently of the table.
enum class Shape { Plain, Container, Struct, Vector, Raw };

struct SpecRow {
  uint16_t id;
  Shape shape;
  uint32_t requestSize;   // R: the least request that reaches the operation
  uint32_t contentSize;   // content bytes after {id, result}; 0 where variable or none
};

const SpecRow kSpec[] = {
    {1, Shape::Plain, 10, 0},        {2, Shape::Plain, 6, 0},          {3, Shape::Plain, 6, 0},
    {4, Shape::Plain, 6, 0},         {5, Shape::Plain, 6, 2},          {6, Shape::Plain, 6, 25},
    {7, Shape::Plain, 18, 0},        {8, Shape::Plain, 14, 0},         {9, Shape::Plain, 10, 4},
    {10, Shape::Plain, 14, 0},       {11, Shape::Plain, 10, 4},        {12, Shape::Plain, 10, 0},
    {13, Shape::Plain, 6, 4},        {14, Shape::Plain, 78, 0},        {15, Shape::Plain, 6, 72},
    {16, Shape::Plain, 6, 12},       {17, Shape::Plain, 10, 0},        {18, Shape::Plain, 6, 4},
    {19, Shape::Plain, 11, 0},       {20, Shape::Plain, 11, 5},        {21, Shape::Plain, 6, 0},
    {22, Shape::Plain, 10, 0},       {23, Shape::Plain, 10, 0},        {24, Shape::Plain, 6, 816},
    {25, Shape::Plain, 6, 816},      {26, Shape::Plain, 10, 0},        {27, Shape::Plain, 6, 4},
    {28, Shape::Plain, 10, 0},       {29, Shape::Plain, 6, 40},        {30, Shape::Plain, 6, 2},
    {31, Shape::Plain, 74, 68},      {32, Shape::Plain, 102, 96},      {33, Shape::Plain, 14, 0},
    {34, Shape::Plain, 10, 4},       {35, Shape::Plain, 30, 0},        {36, Shape::Plain, 1511, 0},
    {37, Shape::Plain, 6, 4},        {38, Shape::Plain, 14, 0},        {39, Shape::Plain, 18, 53613},
    {40, Shape::Plain, 538, 2020},   {41, Shape::Plain, 14, 200013},   {42, Shape::Plain, 6, 0},
    {43, Shape::Plain, 538, 2012},   {44, Shape::Plain, 6, 0},         {45, Shape::Plain, 18, 52113},
    {46, Shape::Plain, 538, 2020},   {47, Shape::Plain, 4919, 2012},   {401, Shape::Container, 10, 0},
    {402, Shape::Container, 6, 4},   {403, Shape::Container, 6, 0},    {404, Shape::Container, 6, 16},
    {405, Shape::Container, 82, 0},  {406, Shape::Container, 6, 76},   {407, Shape::Container, 6, 4},
    {408, Shape::Container, 6, 836}, {409, Shape::Container, 6, 836},  {410, Shape::Container, 22, 0},
    {411, Shape::Container, 10, 12}, {412, Shape::Container, 22, 0},   {413, Shape::Container, 10, 12},
    {414, Shape::Container, 22, 0},  {415, Shape::Container, 10, 12},  {416, Shape::Container, 22, 0},
    {417, Shape::Container, 10, 12}, {418, Shape::Container, 10, 0},   {419, Shape::Container, 6, 4},
    {420, Shape::Container, 18, 0},  {423, Shape::Struct, 6, 0},       {424, Shape::Struct, 6, 104},
    {425, Shape::Container, 10, 0},  {426, Shape::Container, 6, 4},    {427, Shape::Vector, 6, 0},
    {428, Shape::Container, 22, 0},  {429, Shape::Container, 18, 52113}, {430, Shape::Raw, 6, 0},
    {431, Shape::Raw, 6, 0},         {432, Shape::Struct, 6, 4920},    {433, Shape::Raw, 6, 0},
    {434, Shape::Container, 18, 52113}, {435, Shape::Container, 18, 52113},
    {436, Shape::Container, 6, 104}, {437, Shape::Container, 6, 512},  {438, Shape::Vector, 6, 0},
    {439, Shape::Struct, 6, 840},    {440, Shape::Struct, 6, 840},
};

std::string RowName(const ::testing::TestParamInfo<SpecRow>& info) {
  return "Method" + std::to_string(info.param.id);
}

bool IsContainerKind(RemoteMethodKind kind) {
  return kind != RemoteMethodKind::ActionPlain && kind != RemoteMethodKind::FunctionPlain;
}

class TableShape : public ::testing::TestWithParam<SpecRow> {};

TEST_P(TableShape, MatchesTheProtocol) {
  const SpecRow& row = GetParam();
  const RemoteMethodInfo* info = FindRemoteMethod(row.id);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->methodId, row.id);
  EXPECT_EQ(info->requestSize, row.requestSize);
  EXPECT_EQ(info->responseSize, row.contentSize);
  EXPECT_EQ(IsContainerKind(info->kind), row.shape != Shape::Plain);
  switch (row.shape) {
    case Shape::Struct:
      EXPECT_TRUE(info->kind == RemoteMethodKind::StructResponse ||
                  info->kind == RemoteMethodKind::StructAction);
      break;
    case Shape::Vector:
      EXPECT_EQ(info->kind, RemoteMethodKind::VectorResponse);
      break;
    case Shape::Raw:
      EXPECT_EQ(info->kind, RemoteMethodKind::RawResponse);
      break;
    default:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TableShape, ::testing::ValuesIn(kSpec), RowName);

TEST(Table, KnowsNoOtherId) {
  size_t known = 0;
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    if (FindRemoteMethod(static_cast<uint16_t>(id)) != nullptr) ++known;
  }
  EXPECT_EQ(known, sizeof(kSpec) / sizeof(kSpec[0]));
  for (uint16_t id : {0, 48, 199, 200, 300, 301, 399, 400, 421, 422, 441, 999, 0xFFFF}) {
    EXPECT_EQ(FindRemoteMethod(id), nullptr) << id;
  }
}

// ---------------------------------------------------------------------------------------------
// Unknown ids.

struct UnknownCase {
  uint16_t id;
  bool wrapped;
};

class UnknownIds : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownIds, AreAnswered12InTheRequestsOwnForm) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  kvxtest::ClearLogRecords();
  Bytes request = Request(GetParam().id, 256, Pattern(8));
  EXPECT_TRUE(Dispatch(client, manager, request, GetParam().wrapped));
  ASSERT_EQ(client.sent.size(), 1u);
  Bytes answer = Response(GetParam().id, 12);
  EXPECT_EQ(client.sent[0], GetParam().wrapped ? Wrapped(answer) : answer);
  EXPECT_EQ(client.sentClientIds[0], kClientId);
  EXPECT_TRUE(kvxtest::LogContains("ERRCODE", std::to_string(GetParam().id) + " unknown MethodId"));
}

INSTANTIATE_TEST_SUITE_P(Table, UnknownIds,
                         ::testing::Values(UnknownCase{999, false}, UnknownCase{999, true},
                                           UnknownCase{0, false}, UnknownCase{200, false},
                                           UnknownCase{300, true}, UnknownCase{301, false},
                                           UnknownCase{400, false}, UnknownCase{400, true},
                                           UnknownCase{421, true}, UnknownCase{441, false}));

// ---------------------------------------------------------------------------------------------
// Requests shorter than their method needs reach neither the manager nor a client step.

const char* ExpectedShortText(Shape shape) {
  switch (shape) {
    case Shape::Struct:
    case Shape::Vector:
      return "not enough data in HidManagerFunction::InternalCalCallVariableLengthStructResponse";
    case Shape::Raw:
      return "not enough data in HidManagerRemoteClient::ImplementRaw<>::Call";
    default:
      return "not enough data in HidManagerFunction::InternalCall";
  }
}

class ShortRequests : public ::testing::TestWithParam<SpecRow> {};

TEST_P(ShortRequests, AreAnswered12PlainWithoutCallingAnything) {
  const SpecRow& row = GetParam();
  // One byte short of the arguments; for the methods without arguments a container whose
  // inner message holds only part of the head.
  std::vector<uint32_t> sizes;
  if (row.requestSize > 6) sizes = {6, row.requestSize - 1};
  for (uint32_t size = 2; size < 6; ++size) sizes.push_back(size);

  for (uint32_t size : sizes) {
    for (bool wrapped : {false, true}) {
      if (size < 6 && !wrapped) continue;  // a plain packet is never shorter than its head
      StrictMock<MockHidManager> manager;
      StrictMock<MockRemoteMethodClient> client;
      kvxtest::ClearLogRecords();
      Bytes request = Request(row.id, 256, Pattern(row.requestSize));
      request.resize(size);
      EXPECT_TRUE(Dispatch(client, manager, request, wrapped));
      ASSERT_EQ(client.sent.size(), 1u) << size;
      EXPECT_EQ(client.sent[0], Response(row.id, 12)) << "size " << size << " wrapped " << wrapped;
      EXPECT_TRUE(kvxtest::LogContains(
          "ERRCODE", std::to_string(size) + " " + ExpectedShortText(row.shape)))
          << size;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShortRequests, ::testing::ValuesIn(kSpec), RowName);

TEST(ShortRequests, SetLedWithTenBytesChangesNoLed) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_TRUE(Dispatch(client, manager, Request(7, 0, Cat(int32_t(1))), false));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0], Response(7, 12));
}

// ---------------------------------------------------------------------------------------------
// The send's outcome and exceptions.

TEST(Dispatch, ReportsTheSendsOutcome) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  client.sendSucceeds = false;
  EXPECT_CALL(manager, Activate(256u, 0u)).WillOnce(Return(0));
  EXPECT_FALSE(Dispatch(client, manager, Request(3, 256), false));
  EXPECT_FALSE(Dispatch(client, manager, Request(999, 256), true));
  EXPECT_FALSE(Dispatch(client, manager, Request(7, 256), false));
  EXPECT_EQ(client.sent.size(), 3u);
}

TEST(Dispatch, LetsAnExceptionOfTheOperationPassWithoutAnswering) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_CALL(manager, Deactivate(_)).WillOnce([](uint32_t) -> HidManagerError {
    throw std::runtime_error("device gone");
  });
  EXPECT_THROW(Dispatch(client, manager, Request(4, 256), false), std::runtime_error);
  EXPECT_TRUE(client.sent.empty());
}

TEST(Dispatch, IgnoresBytesAfterTheRequest) {
  StrictMock<MockHidManager> manager;
  StrictMock<MockRemoteMethodClient> client;
  EXPECT_CALL(manager, SetLED(256u, 1u, 2u, 3u)).WillOnce(Return(0));
  Bytes request = Request(7, 256, Cat(int32_t(1), int32_t(2), int32_t(3), int32_t(99)));
  EXPECT_TRUE(Dispatch(client, manager, request, false));
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0], Response(7, 0));
}

}  // namespace
