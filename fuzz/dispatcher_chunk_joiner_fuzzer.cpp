// Cuts arbitrary bytes into chunks of arbitrary sizes and feeds them to the chunk joiner. What
// it hands on is never empty, never beyond its bound, and is exactly the bytes fed since the
// previous message ended (unless the message was dropped for its length).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ChunkJoiner.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Byte 0: the chunk size; byte 1: the bound, in units of 16 bytes beyond the chunk size.
  const size_t chunkSize = 1 + data[0] % 64;
  const size_t maxMessageSize = chunkSize + 16 * static_cast<size_t>(data[1]);
  ChunkJoiner joiner(chunkSize, maxMessageSize);
  std::vector<uint8_t> fed;
  size_t at = 2;
  while (at < size) {
    // Each chunk's length comes from its first byte: up to the chunk size, often exactly it.
    const size_t wanted = data[at] % 2 == 0 ? chunkSize : data[at] % (chunkSize + 1);
    ++at;
    const size_t length = wanted < size - at ? wanted : size - at;
    const uint32_t droppedBefore = joiner.DroppedMessages();
    fed.insert(fed.end(), data + at, data + at + length);
    std::optional<std::vector<uint8_t>> message = joiner.Add(data + at, length);
    at += length;
    Check(joiner.PendingBytes() <= maxMessageSize);
    if (message) {
      Check(!message->empty());
      Check(message->size() <= maxMessageSize);
      Check(*message == fed);
      Check(joiner.PendingBytes() == 0);
      fed.clear();
    } else if (joiner.DroppedMessages() != droppedBefore || (length < chunkSize && joiner.PendingBytes() == 0)) {
      fed.clear();
    }
  }
  return 0;
}
