#include "families/deskmicrophones/QuenmarkUpgradePlan.h"

#include <algorithm>

#include "kvxusblb/HidManagerBase.h"

namespace kvxusb::quenmark {

QuenmarkUpgradePlan::QuenmarkUpgradePlan(const uint8_t* image, size_t length) {
  if (image == nullptr) length = 0;
  const size_t chunks = length / kChunkBytes;
  m_bytes.assign(image, image + chunks * kChunkBytes);
  m_progress.resize(chunks);
  uint32_t counter = 0;
  for (size_t i = 0; i < chunks; ++i) {
    if (counter <= kFinalProgress * i / chunks) m_progress[i] = counter++;
  }
}

QuenmarkUpgradePlan::Step QuenmarkUpgradePlan::StepAt(size_t index) const {
  uint8_t chunk[kChunkBytes] = {};
  std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(index * kChunkBytes), kChunkBytes,
              chunk);
  const bool wait = (index + 1) % kChunksPerWait == 0 || index + 1 == ChunkCount();
  return Step{FirmwareDataRequest(chunk), wait, m_progress[index]};
}

QuenmarkUpgradePlan::Outcome QuenmarkUpgradePlan::OutcomeOf(size_t index, uint32_t result) const {
  if (result == kChunkAccepted) {
    const std::optional<uint32_t> progress = m_progress[index];
    if (!progress) return Outcome{std::nullopt, false};
    return Outcome{Message{KVXUSB_STATUS_UPGRADE_PROGRESS, *progress}, false};
  }
  if (result == kChunkUpgradeComplete) {
    return Outcome{Message{KVXUSB_STATUS_UPGRADE_PROGRESS, kFinalProgress}, true};
  }
  return Outcome{Message{KVXUSB_STATUS_UPGRADE_DONE, result}, true};
}

void RunQuenmarkUpgrade(const QuenmarkUpgradePlan& plan,
                        const std::function<uint32_t(const Frame& request, bool wait)>& sendChunk,
                        const std::function<void(const QuenmarkUpgradePlan::Message&)>& send,
                        const std::function<bool()>& stopRequested) {
  for (size_t i = 0; i < plan.ChunkCount(); ++i) {
    if (stopRequested()) return;
    const QuenmarkUpgradePlan::Step step = plan.StepAt(i);
    const QuenmarkUpgradePlan::Outcome outcome = plan.OutcomeOf(i, sendChunk(step.request, step.wait));
    if (outcome.message) send(*outcome.message);
    if (outcome.ends) return;
  }
}

}  // namespace kvxusb::quenmark
