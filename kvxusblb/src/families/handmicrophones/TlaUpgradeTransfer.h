// The wireless microphone's upgrade transfer: the image's 63-byte chunks (TlaUpgradePlan),
// then the checksum query, over a command channel of the transfer's own (the upgrade thread
// never uses the device object's channel).
#pragma once

#include <memory>
#include <vector>

#include "device/firmware/FirmwareUpgradeJob.h"
#include "families/handmicrophones/TLACmdInterface.h"
#include "families/handmicrophones/TlaUpgradePlan.h"

class TlaUpgradeTransfer : public kvxusb::UpgradeTransfer {
 public:
  TlaUpgradeTransfer(std::unique_ptr<TLACmdInterface> channel, std::vector<uint8_t> image);

  size_t ChunkCount() const override { return m_plan.ChunkCount(); }
  HidManagerError SendChunk(size_t index, std::optional<uint32_t>& progress) override;
  HidManagerError SendChecksum() override { return m_channel->Checksum(); }

 private:
  std::unique_ptr<TLACmdInterface> m_channel;
  kvxusb::tla::TlaUpgradePlan m_plan;
};
