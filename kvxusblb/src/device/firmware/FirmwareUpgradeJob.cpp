#include "device/firmware/FirmwareUpgradeJob.h"

#include <utility>

namespace kvxusb {

FirmwareUpgradeJob::FirmwareUpgradeJob(std::unique_ptr<UpgradeTransfer> transfer,
                                       std::shared_ptr<UpgradeStatusSink> sink)
    : m_transfer(std::move(transfer)), m_sink(std::move(sink)) {}

FirmwareUpgradeJob::Outcome FirmwareUpgradeJob::Run(const std::function<bool()>& stopRequested) {
  const size_t count = m_transfer->ChunkCount();
  for (size_t index = 0; index < count; ++index) {
    if (stopRequested()) return Outcome::Stopped;
    std::optional<uint32_t> progress;
    if (m_transfer->SendChunk(index, progress) != ERR_NONE) {
      m_sink->Report(KVXUSB_STATUS_UPGRADE_DONE, kFailedInData);
      return Outcome::FailedInData;
    }
    if (progress) m_sink->Report(KVXUSB_STATUS_UPGRADE_PROGRESS, *progress);
  }
  if (stopRequested()) return Outcome::Stopped;
  m_sink->Report(KVXUSB_STATUS_UPGRADE_PROGRESS, kFinalProgress);
  if (m_transfer->SendChecksum() != ERR_NONE) {
    m_sink->Report(KVXUSB_STATUS_UPGRADE_DONE, kFailedAtChecksum);
    return Outcome::FailedAtChecksum;
  }
  return Outcome::Done;
}

}  // namespace kvxusb
