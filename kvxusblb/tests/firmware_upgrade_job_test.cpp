// The firmware upgrade job over a recording transfer: what it sends for a chunk plan, the
// statuses of success and of each failure, and the stop flag before each chunk.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "device/firmware/FirmwareChunkPlan.h"
#include "device/firmware/FirmwareUpgradeJob.h"

namespace {

using kvxusb::FirmwareChunkPlan;
using kvxusb::FirmwareUpgradeJob;
using Outcome = FirmwareUpgradeJob::Outcome;

// Comparing both fields lets EXPECT_EQ check whole status lists, so the order and the number of
// reports count as well as their contents.
struct Status {
  uint32_t status, value;
  bool operator==(const Status& other) const {
    return status == other.status && value == other.value;
  }
};

class RecordingSink : public kvxusb::UpgradeStatusSink {
 public:
  void Report(uint32_t status, uint32_t value) override { statuses.push_back({status, value}); }
  std::vector<Status> statuses;
};

// The nine-byte plan of `size` bytes; chunk `failingChunk` (if any) and the checksum fail as
// told. Records the chunks sent.
class PlanTransfer : public kvxusb::UpgradeTransfer {
 public:
  // `sent` is kept by reference because the job takes ownership of the transfer and the test still
  // needs the list afterwards. Declare the vector before the job so that it outlives it.
  PlanTransfer(size_t size, std::optional<size_t> failingChunk, bool checksumConfirmed,
               std::vector<kvxusb::CommandPayload>& sent)
      : m_plan(std::vector<uint8_t>(size, 0xA5)),
        m_failingChunk(failingChunk),
        m_checksumConfirmed(checksumConfirmed),
        m_sent(sent) {}
  size_t ChunkCount() const override { return m_plan.ChunkCount(); }
  HidManagerError SendChunk(size_t index, std::optional<uint32_t>& progress) override {
    const FirmwareChunkPlan::Step step = m_plan.StepAt(index);
    // The command is recorded before the failure is decided, so a failing chunk still counts as
    // sent: with chunk 1 failing, `sent` holds two commands.
    m_sent.push_back(step.command);
    // An empty optional equals no index, so a case without a failing chunk passes here each time.
    // On failure `progress` is left unset, which is why no progress is expected for that chunk.
    if (m_failingChunk == index) return ERR_WRITE_REPORT;
    progress = step.progress;
    return ERR_NONE;
  }
  HidManagerError SendChecksum() override {
    return m_checksumConfirmed ? ERR_NONE : ERR_DEVICE_NOT_OPEN;
  }

 private:
  FirmwareChunkPlan m_plan;
  std::optional<size_t> m_failingChunk;
  bool m_checksumConfirmed;
  std::vector<kvxusb::CommandPayload>& m_sent;
};

constexpr uint32_t kProgress = KVXUSB_STATUS_UPGRADE_PROGRESS;
// The value tells the failures apart: 0 after a failed chunk, 1 after an unconfirmed checksum.
constexpr uint32_t kFailed = KVXUSB_STATUS_UPGRADE_DONE;

TEST(FirmwareUpgradeJob, StatusesOfSuccessAndOfEachFailure) {
  struct Case {
    const char* name;
    size_t size;
    std::optional<size_t> failingChunk;
    bool checksumConfirmed;
    size_t chunksSent;
    Outcome outcome;
    std::vector<Status> statuses;
  };
  // 17 bytes split into 8 + 8 + 1. The two full chunks report 0 and 1, the partial one reports
  // nothing, and 100 follows once all chunks are out. An unconfirmed checksum does not hold the
  // 100 back: the failure comes after it. With no bytes there are no chunks, yet 100 is still
  // reported.
  const Case cases[] = {
      {"17 bytes", 17, std::nullopt, true, 3, Outcome::Done,
       {{kProgress, 0}, {kProgress, 1}, {kProgress, 100}}},
      {"17 bytes, checksum not confirmed", 17, std::nullopt, false, 3, Outcome::FailedAtChecksum,
       {{kProgress, 0}, {kProgress, 1}, {kProgress, 100}, {kFailed, 1}}},
      {"second chunk fails", 17, 1, true, 2, Outcome::FailedInData,
       {{kProgress, 0}, {kFailed, 0}}},
      {"the partial chunk fails", 17, 2, true, 3, Outcome::FailedInData,
       {{kProgress, 0}, {kProgress, 1}, {kFailed, 0}}},
      {"nothing to send", 0, std::nullopt, true, 0, Outcome::Done, {{kProgress, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<kvxusb::CommandPayload> sent;
    auto sink = std::make_shared<RecordingSink>();
    FirmwareUpgradeJob job(
        std::make_unique<PlanTransfer>(c.size, c.failingChunk, c.checksumConfirmed, sent), sink);
    EXPECT_EQ(job.Run([] { return false; }), c.outcome);
    EXPECT_EQ(sent.size(), c.chunksSent);
    EXPECT_EQ(sink->statuses, c.statuses);
  }
}

TEST(FirmwareUpgradeJob, TheLastPartialChunkIsZeroPadded) {
  std::vector<kvxusb::CommandPayload> sent;
  FirmwareUpgradeJob job(std::make_unique<PlanTransfer>(17, std::nullopt, true, sent),
                         std::make_shared<RecordingSink>());
  job.Run([] { return false; });
  ASSERT_EQ(sent.size(), 3u);
  // The command is the byte 0x09, then the 17th image byte, then seven zeros filling the eight
  // data places.
  EXPECT_EQ(sent[2][0], 0x09);
  EXPECT_EQ(sent[2][1], 0xA5);
  for (size_t i = 2; i < 9; ++i) EXPECT_EQ(sent[2][i], 0) << i;
}

TEST(FirmwareUpgradeJob, AStopBeforeAChunkEndsItWithoutAStatus) {
  // 24 bytes make three full chunks. Stopping after 0 ends the job before anything is sent.
  // Stopping after 3 shows that the flag is also looked at after the last chunk, since neither 100
  // nor a failure may follow.
  for (size_t stopAfter : {size_t{0}, size_t{1}, size_t{3}}) {
    SCOPED_TRACE(stopAfter);
    std::vector<kvxusb::CommandPayload> sent;
    auto sink = std::make_shared<RecordingSink>();
    FirmwareUpgradeJob job(std::make_unique<PlanTransfer>(24, std::nullopt, true, sent), sink);
    // The predicate reads the list that the transfer fills, so it turns true as soon as the wanted
    // number of chunks is recorded.
    EXPECT_EQ(job.Run([&] { return sent.size() >= stopAfter; }), Outcome::Stopped);
    EXPECT_EQ(sent.size(), stopAfter);
    for (const Status& status : sink->statuses) {
      EXPECT_NE(status.status, kFailed);
      EXPECT_NE(status.value, 100u);
    }
  }
}

}  // namespace
