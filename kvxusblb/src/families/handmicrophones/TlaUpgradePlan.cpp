#include "families/handmicrophones/TlaUpgradePlan.h"

#include <algorithm>
#include <utility>

namespace kvxusb::tla {

namespace {
constexpr uint32_t kFinalProgress = 100;
}

TlaUpgradePlan::TlaUpgradePlan(std::vector<uint8_t> image) : m_image(std::move(image)) {
  const size_t full = FullChunkCount();
  m_progress.resize(full);
  uint32_t counter = 0;
  for (size_t i = 0; i < full; ++i) {
    if (counter <= kFinalProgress * i / full) m_progress[i] = counter++;
  }
}

TlaUpgradePlan::Step TlaUpgradePlan::StepAt(size_t index) const {
  const size_t begin = index * kChunkBytes;
  const size_t size = begin < m_image.size() ? std::min(kChunkBytes, m_image.size() - begin) : 0;
  const bool full = index < FullChunkCount();
  return Step{FirmwareDataRequest(m_image.data() + begin, size),
              full ? m_progress[index] : std::nullopt};
}

}  // namespace kvxusb::tla
