#include "device/firmware/FirmwareChunkPlan.h"

#include <utility>

#include "device/command/CommandRequests.h"

namespace kvxusb {

FirmwareChunkPlan::FirmwareChunkPlan(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
  const size_t full = FullChunkCount();
  m_progress.resize(full);
  uint32_t counter = 0;
  for (size_t i = 0; i < full; ++i) {
    if (counter <= kFinalProgress * i / full) m_progress[i] = counter++;
  }
}

FirmwareChunkPlan::Step FirmwareChunkPlan::StepAt(size_t index) const {
  uint8_t chunk[kChunkBytes] = {};
  const size_t begin = index * kChunkBytes;
  for (size_t i = 0; i < kChunkBytes && begin + i < m_bytes.size(); ++i) chunk[i] = m_bytes[begin + i];
  const bool full = index < FullChunkCount();
  return Step{requests::FirmwareData(chunk),
              full && (index + 1) % kChunksPerAcknowledgement == 0,
              full ? m_progress[index] : std::nullopt};
}

}  // namespace kvxusb
