// One firmware upgrade as it runs on a device's upgrade thread: the chunks of a transfer, each
// sent after a look at the stop flag, then the checksum, with the progress and failure
// statuses reported through a sink.
//
// Statuses (KVXUSB_MSG_STATUS): progress 23 with the value a chunk's plan gives, after that
// chunk went through; progress 100 after the data; 26 only for a failure, with dwParam2 0 for a
// data chunk and 1 for a checksum the device did not confirm. A stopped upgrade reports
// nothing more.
//
// The families differ in their chunks (size, command, acknowledgement) and commands; they give
// them as an UpgradeTransfer. Everything the thread uses belongs to the job, which the thread
// holds shared: a device that gives up waiting for the thread leaves the job alive until the
// thread ends.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kvxusblb/HidManagerBase.h"

namespace kvxusb {

// Where the job's statuses go; an implementation may drop them (a closed device).
class UpgradeStatusSink {
 public:
  virtual ~UpgradeStatusSink() = default;
  virtual void Report(uint32_t status, uint32_t value) = 0;
};

// What a family sends, in order: ChunkCount() chunks, then the checksum.
class UpgradeTransfer {
 public:
  virtual ~UpgradeTransfer() = default;
  virtual size_t ChunkCount() const = 0;
  // Sends chunk `index`; `progress` receives the value to report after it (none: nothing).
  virtual HidManagerError SendChunk(size_t index, std::optional<uint32_t>& progress) = 0;
  // 0 when the device confirmed the checksum.
  virtual HidManagerError SendChecksum() = 0;
};

class FirmwareUpgradeJob {
 public:
  static constexpr uint32_t kFinalProgress = 100;
  static constexpr uint32_t kFailedInData = 0;
  static constexpr uint32_t kFailedAtChecksum = 1;

  enum class Outcome { Done, FailedInData, FailedAtChecksum, Stopped };

  FirmwareUpgradeJob(std::unique_ptr<UpgradeTransfer> transfer,
                     std::shared_ptr<UpgradeStatusSink> sink);

  // Runs the whole upgrade; `stopRequested` is asked before each chunk and the checksum.
  Outcome Run(const std::function<bool()>& stopRequested);

 private:
  std::unique_ptr<UpgradeTransfer> m_transfer;
  std::shared_ptr<UpgradeStatusSink> m_sink;
};

}  // namespace kvxusb
