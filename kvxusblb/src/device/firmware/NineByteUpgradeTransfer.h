// The upgrade transfer of the nine-byte command microphones: the chosen bytes in 8-byte
// firmware-data commands (FirmwareChunkPlan), then the checksum query, over a command channel
// of the transfer's own (the upgrade thread never uses the device object's channel).
#pragma once

#include <memory>
#include <vector>

#include "device/command/CommandInterface.h"
#include "device/firmware/FirmwareChunkPlan.h"
#include "device/firmware/FirmwareUpgradeJob.h"

class NineByteUpgradeTransfer : public kvxusb::UpgradeTransfer {
 public:
  NineByteUpgradeTransfer(std::unique_ptr<CommandInterface> channel, std::vector<uint8_t> bytes);

  size_t ChunkCount() const override { return m_plan.ChunkCount(); }
  HidManagerError SendChunk(size_t index, std::optional<uint32_t>& progress) override;
  HidManagerError SendChecksum() override;

 private:
  std::unique_ptr<CommandInterface> m_channel;
  kvxusb::FirmwareChunkPlan m_plan;
};
