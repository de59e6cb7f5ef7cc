// How the chosen bytes of a firmware image travel: in 8-byte chunks, each one firmware-data
// command; the device acknowledges after every 32nd full chunk (after chunk i when
// (i + 1) % 32 = 0); a last partial chunk is zero-padded and sent without waiting.
//
// Progress: a counter p starts at 0; after full chunk i of c, when p <= 100 * i / c, p is
// reported and grows by one. Progress 100 follows the data, before the checksum.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/command/CommandPayload.h"

namespace kvxusb {

class FirmwareChunkPlan {
 public:
  static constexpr size_t kChunkBytes = 8;
  static constexpr size_t kChunksPerAcknowledgement = 32;
  static constexpr uint32_t kFinalProgress = 100;
  // dwParam2 of the failure status: where the upgrade failed.
  static constexpr uint32_t kFailedInData = 0;
  static constexpr uint32_t kFailedAtChecksum = 1;

  struct Step {
    CommandPayload command;
    bool waitForAcknowledgement;
    std::optional<uint32_t> progress;  // reported after the chunk went through
  };

  explicit FirmwareChunkPlan(std::vector<uint8_t> bytes);

  size_t Size() const { return m_bytes.size(); }
  size_t ChunkCount() const { return FullChunkCount() + (HasPartialChunk() ? 1 : 0); }
  size_t FullChunkCount() const { return m_bytes.size() / kChunkBytes; }
  // Steps in order; `index` below ChunkCount().
  Step StepAt(size_t index) const;

 private:
  bool HasPartialChunk() const { return m_bytes.size() % kChunkBytes != 0; }

  std::vector<uint8_t> m_bytes;
  // The progress reported after each full chunk (none where the counter waits).
  std::vector<std::optional<uint32_t>> m_progress;
};

}  // namespace kvxusb
