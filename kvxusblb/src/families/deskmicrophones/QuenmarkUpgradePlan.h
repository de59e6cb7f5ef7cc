// How a desk-microphone firmware image travels: in whole 60-byte chunks, each one firmware-data
// request (a remainder below 60 bytes is not sent). The device is waited for after every 16th
// chunk (after chunk i when (i + 1) % 16 = 0) and after the last one.
//
// Messages of the upgrade (KVXUSB_MSG_STATUS with the dwParam2 given):
//   - a chunk that went through: progress as a counter p from 0; after chunk i of n, when
//     p <= 100 * i / n, status 23 with p, and p grows by one;
//   - a device that ends the upgrade as complete (chunk result 3): status 23 with 100, end;
//   - any other result r: status 26 with r, end.
// When every chunk went through, the upgrade ends without a further message.
//
// OS-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "families/deskmicrophones/QuenmarkFrames.h"

namespace kvxusb::quenmark {

class QuenmarkUpgradePlan {
 public:
  static constexpr size_t kChunkBytes = kDataBytes;
  static constexpr size_t kChunksPerWait = 16;
  static constexpr uint32_t kFinalProgress = 100;

  struct Step {
    Frame request;
    bool wait;
    std::optional<uint32_t> progress;  // reported once the chunk went through
  };

  struct Message {
    uint32_t status;  // KVXUSB_STATUS_UPGRADE_PROGRESS or KVXUSB_STATUS_UPGRADE_DONE
    uint64_t param2;
  };

  // The outcome of one chunk: what is sent, and whether the upgrade ends there.
  struct Outcome {
    std::optional<Message> message;
    bool ends;
  };

  // Keeps the whole chunks of the image (null or shorter than one chunk: none).
  QuenmarkUpgradePlan(const uint8_t* image, size_t length);

  // Whether an image of `length` bytes holds at least one whole chunk.
  static bool HasWholeChunk(size_t length) { return length >= kChunkBytes; }

  size_t ChunkCount() const { return m_bytes.size() / kChunkBytes; }
  // `index` below ChunkCount().
  Step StepAt(size_t index) const;
  // What chunk `index` giving `result` (QuenmarkExchange::SendFirmwareChunk) leads to.
  Outcome OutcomeOf(size_t index, uint32_t result) const;

 private:
  std::vector<uint8_t> m_bytes;
  std::vector<std::optional<uint32_t>> m_progress;
};

// Runs the plan: each chunk through `sendChunk`(request, wait), each message through `send`;
// `stopRequested` is asked before every chunk and ends the upgrade silently.
void RunQuenmarkUpgrade(const QuenmarkUpgradePlan& plan,
                        const std::function<uint32_t(const Frame& request, bool wait)>& sendChunk,
                        const std::function<void(const QuenmarkUpgradePlan::Message&)>& send,
                        const std::function<bool()>& stopRequested);

}  // namespace kvxusb::quenmark
