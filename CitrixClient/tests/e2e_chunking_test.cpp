// How the real plug-in cuts its messages for the engine and how it behaves when the engine's
// output buffer refuses a step.
#include <gtest/gtest.h>

#include "support/PluginHarness.h"

namespace {

using enginehost::EngineOptions;
using vdtest::Hex;

// The answer to method 407 for client 5: 20 bytes.
const std::vector<uint8_t> kVersionAnswer =
    Hex("05000000" "9001" "0a000000" "9701" "00000000" "05000000");

// Method 432 answers a 4920-byte record in a container: 4 + 6 + 6 + 4920 bytes.
constexpr size_t kSettingsAnswerSize = 4 + 6 + 6 + 4920;

std::unique_ptr<enginehost::EngineHost> OpenWithWriteSize(uint16_t maximumWriteSize) {
  EngineOptions options;
  options.maximumWriteSize = maximumWriteSize;
  auto engine = vdtest::OpenPlugin(options);
  engine->ClearRecords();
  return engine;
}

TEST(PluginChunking, MessagesAreCutIntoChunksOfMaximumWriteSizeLessOne) {
  struct Case {
    uint16_t maximumWriteSize;
    uint16_t method;
    size_t messageSize;
    std::vector<size_t> chunks;
  } cases[] = {
      {8, 407, 20, {7, 7, 6}},
      {21, 407, 20, {20}},
      {20, 407, 20, {19, 1}},
      {2, 407, 20, std::vector<size_t>(20, 1)},
      {1000, 432, kSettingsAnswerSize, {999, 999, 999, 999, 940}},
      {VD_MAX_MAXIMUM_WRITE_SIZE, 432, kSettingsAnswerSize, {kSettingsAnswerSize}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "MaximumWriteSize " << c.maximumWriteSize << ", method "
                                    << c.method);
    auto engine = OpenWithWriteSize(c.maximumWriteSize);
    ASSERT_EQ(VD_STATUS_NO_DATA, engine->DeliverAndDrain(vdtest::Request(5, c.method)));
    auto written = engine->Written();
    EXPECT_EQ(c.chunks, vdtest::ChunkSizes(written));
    std::vector<uint8_t> joined = vdtest::Joined(written);
    EXPECT_EQ(c.messageSize, joined.size());
    if (c.method == 407) {
      EXPECT_EQ(kVersionAnswer, joined);
    }
    // One reservation per chunk, of the chunk and its channel header.
    std::vector<uint16_t> expectedReservations;
    for (size_t size : c.chunks) expectedReservations.push_back(static_cast<uint16_t>(size + 4));
    EXPECT_EQ(expectedReservations, engine->Reservations());
    EXPECT_TRUE(engine->Violations().empty()) << engine->Violations().front();
  }
}

TEST(PluginChunking, AnEmptyQueuePollsNoDataAndTouchesNoBuffer) {
  auto engine = OpenWithWriteSize(8);
  EXPECT_EQ(VD_STATUS_NO_DATA, engine->Poll());
  EXPECT_TRUE(engine->Reservations().empty());
  EXPECT_TRUE(engine->Written().empty());
}

TEST(PluginChunking, AFailedReservationReturnsRetryAndTheNextPollWritesTheSameChunk) {
  auto engine = OpenWithWriteSize(8);
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Deliver(vdtest::Request(5, 407)));
  engine->FailReserve(2);
  EXPECT_EQ(VD_STATUS_ERROR_RETRY, engine->Poll());
  EXPECT_EQ(VD_STATUS_ERROR_RETRY, engine->Poll());
  EXPECT_TRUE(engine->Written().empty());
  EXPECT_EQ(VD_STATUS_SUCCESS, engine->Poll());
  EXPECT_EQ((std::vector<uint16_t>{11, 11, 11}), engine->Reservations());
  ASSERT_EQ(VD_STATUS_NO_DATA, engine->PollUntilNoData());
  EXPECT_EQ(kVersionAnswer, vdtest::Joined(engine->Written()));
  EXPECT_TRUE(engine->Violations().empty());
}

TEST(PluginChunking, AFailedOutputStepIsReturnedAndTheChunkIsWrittenAgainWhole) {
  enum Step { kHeader, kAppend, kWrite };
  const struct Case {
    const char* name;
    Step step;
  } cases[] = {{"AppendVdHeader", kHeader}, {"OutBufAppend", kAppend}, {"OutBufWrite", kWrite}};
  constexpr int kStatus = 17;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = OpenWithWriteSize(8);
    // The first chunk goes out; the second meets the failure.
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Deliver(vdtest::Request(5, 407)));
    ASSERT_EQ(VD_STATUS_SUCCESS, engine->Poll());
    if (c.step == kHeader) engine->FailAppendHeader(1, kStatus);
    if (c.step == kAppend) engine->FailAppend(1, kStatus);
    if (c.step == kWrite) engine->FailWrite(1, kStatus);
    EXPECT_EQ(kStatus, engine->Poll());
    EXPECT_EQ(1u, engine->Written().size());
    ASSERT_EQ(VD_STATUS_NO_DATA, engine->PollUntilNoData());
    EXPECT_EQ((std::vector<size_t>{7, 7, 6}), vdtest::ChunkSizes(engine->Written()));
    EXPECT_EQ(kVersionAnswer, vdtest::Joined(engine->Written()));
    EXPECT_EQ((std::vector<uint16_t>{11, 11, 11, 10}), engine->Reservations());
  }
}

TEST(PluginChunking, MessagesLeaveInTheOrderTheyWereQueued) {
  auto engine = OpenWithWriteSize(8);
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Deliver(vdtest::Request(5, 407)));
  engine->FailReserve(1);
  EXPECT_EQ(VD_STATUS_ERROR_RETRY, engine->Poll());
  ASSERT_EQ(VD_STATUS_SUCCESS, engine->Deliver(vdtest::Request(6, 407)));
  ASSERT_EQ(VD_STATUS_NO_DATA, engine->PollUntilNoData());
  std::vector<uint8_t> expected = kVersionAnswer;
  std::vector<uint8_t> second = kVersionAnswer;
  second[0] = 6;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(expected, vdtest::Joined(engine->Written()));
}

}  // namespace
