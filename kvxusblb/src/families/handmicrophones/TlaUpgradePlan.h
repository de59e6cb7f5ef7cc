// How a firmware image travels to the wireless microphone: in 63-byte chunks, each one
// firmware-data command, none acknowledged; a last partial chunk is zero-padded. The image is
// sent whole: this device's images carry no kind the plan could check.
//
// Progress: a counter p starts at 0; after full chunk i of c, when p <= 100 * i / c, p is
// reported and grows by one. The partial chunk reports nothing.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "families/handmicrophones/TlaFrames.h"

namespace kvxusb::tla {

class TlaUpgradePlan {
 public:
  struct Step {
    Frame request;
    std::optional<uint32_t> progress;  // reported after the chunk went through
  };

  explicit TlaUpgradePlan(std::vector<uint8_t> image);

  size_t ChunkCount() const { return FullChunkCount() + (HasPartialChunk() ? 1 : 0); }
  size_t FullChunkCount() const { return m_image.size() / kChunkBytes; }
  // `index` below ChunkCount().
  Step StepAt(size_t index) const;

 private:
  bool HasPartialChunk() const { return m_image.size() % kChunkBytes != 0; }

  std::vector<uint8_t> m_image;
  std::vector<std::optional<uint32_t>> m_progress;
};

}  // namespace kvxusb::tla
