#include "families/handmicrophones/TlaUpgradeTransfer.h"

#include <utility>

TlaUpgradeTransfer::TlaUpgradeTransfer(std::unique_ptr<TLACmdInterface> channel,
                                       std::vector<uint8_t> image)
    : m_channel(std::move(channel)), m_plan(std::move(image)) {}

HidManagerError TlaUpgradeTransfer::SendChunk(size_t index, std::optional<uint32_t>& progress) {
  const kvxusb::tla::TlaUpgradePlan::Step step = m_plan.StepAt(index);
  progress = step.progress;
  return m_channel->SendFirmwareChunk(step.request.data() + 1, kvxusb::tla::kChunkBytes);
}
