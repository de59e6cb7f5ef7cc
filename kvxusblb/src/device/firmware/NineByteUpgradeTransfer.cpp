#include "device/firmware/NineByteUpgradeTransfer.h"

#include <utility>

NineByteUpgradeTransfer::NineByteUpgradeTransfer(std::unique_ptr<CommandInterface> channel,
                                                 std::vector<uint8_t> bytes)
    : m_channel(std::move(channel)), m_plan(std::move(bytes)) {}

HidManagerError NineByteUpgradeTransfer::SendChunk(size_t index,
                                                   std::optional<uint32_t>& progress) {
  const kvxusb::FirmwareChunkPlan::Step step = m_plan.StepAt(index);
  progress = step.progress;
  return m_channel->TransferFWData(step.command, step.waitForAcknowledgement);
}

HidManagerError NineByteUpgradeTransfer::SendChecksum() { return m_channel->TransferChecksum(); }
